/*
 * Tests the XML command-message translator in both directions. ParseCommandMsg reads a QvMsg root
 * holding Command elements into a name, a reply flag and a QvDictionary of typed values, and
 * BuildCommandMsg and BuildCommandMsgText write such a message back. The fixture resets the name
 * and flag to sentinels before each parse, so a rejected text can be shown to leave them alone; a
 * parse that fails inside the message keeps the values it read before the error. Further tests
 * cover the credentials variants in version 2.0 messages, the kind-reporting parse and its
 * base-class default, and one translator shared by several threads.
 */
#include "common/CommandMsgKind.h"
#include "common/XMLCommandMsgTranslator.h"

#include <talk_base/Base64.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

class TranslatorTest : public ::testing::Test {
 protected:
  // Parses text with ParseCommandMsg; name and reply flag keep their sentinels on failure.
  bool Parse(const std::string& text) {
    // Sentinels: an accepted parse overwrites both, and a rejected one must leave them, which the
    // rejection tests check.
    name_ = "unchanged";
    reply_ = true;
    // values_ is passed again on every call, which the DictionaryPassedAgain tests rely on.
    return translator_.ParseCommandMsg(0, text.data(), text.size(), &name_, &values_, &reply_);
  }

  XMLCommandMsgTranslator translator_;
  std::string name_;
  QvDictionary values_;
  bool reply_ = false;
};

// Return="true" is what sets the reply flag when parsing.
const char kTestUvcRequest[] = R"(<QvMsg version="1.0"><Command Name="TestUVC" Return="true"/></QvMsg>)";
// A reply carries its results as Return elements and has no Return attribute on Command.
const char kTestUvcReply[] =
    R"(<QvMsg version="1.0"><Command Name="TestUVC"><Return Name="ErrorCode" Type="OT_S32" Value="200"/></Command></QvMsg>)";

TEST_F(TranslatorTest, TestUvcRequestAndReply) {
  ASSERT_TRUE(Parse(kTestUvcRequest));
  EXPECT_EQ("TestUVC", name_);
  EXPECT_TRUE(reply_);
  EXPECT_TRUE(values_.empty());

  QvDictionary results;
  results["ErrorCode"] = QvObj(200);
  char* buffer = nullptr;
  // BuildCommandMsg hands out a buffer that is freed with std::free, and the returned length
  // covers exactly the text; BuildCommandMsgText must give the same text as a string.
  const int32_t length = translator_.BuildCommandMsg(CMD_MSG_REPLY, name_, results, false, &buffer);
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ(kTestUvcReply, std::string(buffer, length));
  std::free(buffer);
  EXPECT_EQ(kTestUvcReply, translator_.BuildCommandMsgText(CMD_MSG_REPLY, "TestUVC", results, false));
}


TEST_F(TranslatorTest, NamesAndReplyFlagIgnoreCase) {
  // Attribute and element names match in any case, and only the word true, in any case, sets the
  // reply flag: "1" and "yes" leave it false.
  const struct {
    const char* text;
    const char* name;
    bool reply;
  } cases[] = {
      {R"(<qvmsg><COMMAND NAME="X" RETURN="TRUE"/></qvmsg>)", "X", true},
      {R"(<QvMsg><Command Name="X" Return="1"/></QvMsg>)", "X", false},
      {R"(<QvMsg><Command Name="X" Return="yes"/></QvMsg>)", "X", false},
      {R"(<QvMsg><Command Name="X"/></QvMsg>)", "X", false},
      {R"(<QvMsg><Command Name="X" Return="True"/></QvMsg>)", "X", true},
      {R"(<QvMsg version="9.9"><Command Name="v"/></QvMsg>)", "v", false},
      {R"(<QvMsg/>)", "", false},
      {R"(<QvMsg><Command Return="true"/></QvMsg>)", "", true},
      // Attribute values are normalised: character references resolved, line breaks blanks.
      {"<QvMsg><Command Name=\"a&amp;b&#x41;\nc\"/></QvMsg>", "a&bA c", false},
      // Names that differ only in case are taken each time: the last wins.
      {R"(<QvMsg><Command Name="first" NAME="second"/></QvMsg>)", "second", false},
  };
  // An accepted text resets the name to empty and the flag to false before reading, which is why
  // <QvMsg/> gives "" and false rather than the sentinels.
  for (const auto& c : cases) {
    ASSERT_TRUE(Parse(c.text)) << c.text;
    EXPECT_EQ(c.name, name_) << c.text;
    EXPECT_EQ(c.reply, reply_) << c.text;
  }
}

TEST_F(TranslatorTest, RejectedTextsLeaveOutArgumentsAlone) {
  // Each row is refused for its own reason: empty input, NUL bytes, invalid UTF-8, an open
  // element, a repeated attribute, a wrong or missing root, an Argument or unknown element
  // directly in the root, a nested Command, a namespace on the root, a declaration other than
  // version 1.0 with UTF-8 and, when given, standalone yes, a control character, or UTF-16 input.
  const std::string rejected[] = {
      "",
      std::string(kTestUvcRequest) + std::string(1, '\0'),
      std::string("<QvMsg><Command Name=\"a\0b\"/></QvMsg>", 35),
      "<QvMsg><Command Name=\"\xff\"/></QvMsg>",  // not UTF-8
      "<QvMsg><Command Name=\"X\">",               // left open
      R"(<QvMsg><Command Name="a" Name="b"/></QvMsg>)",
      R"(<Other><Command Name="X"/></Other>)",
      R"(<Command Name="X"/>)",
      R"(<QvMsg><Argument Name="a" Type="OT_S32" Value="1"/></QvMsg>)",
      R"(<QvMsg><Unknown/></QvMsg>)",
      R"(<QvMsg><Command Name="X"><Command Name="Y"/></Command></QvMsg>)",
      R"(<QvMsg xmlns="urn:x"><Command Name="X"/></QvMsg>)",
      R"(<QvMsg xmlns:p=""><Command Name="X"/></QvMsg>)",
      R"(<?xml version="1.1"?><QvMsg><Command Name="X"/></QvMsg>)",
      R"(<?xml version="1.0" encoding="ISO-8859-1"?><QvMsg><Command Name="X"/></QvMsg>)",
      R"(<?xml version="1.0" standalone="no"?><QvMsg><Command Name="X"/></QvMsg>)",
      "<QvMsg><Command Name=\"X\" Return=\"true\" Note=\"\x01\"/></QvMsg>",
      "\xff\xfe<\0Q\0v\0M\0s\0g\0/\0>\0",  // UTF-16 is refused
  };
  for (const std::string& text : rejected) {
    EXPECT_FALSE(Parse(text)) << text;
    EXPECT_EQ("unchanged", name_) << text;
    EXPECT_TRUE(reply_) << text;
  }
}

TEST_F(TranslatorTest, DeclarationsAndNamespacesThatAreAccepted) {
  // A UTF-8 byte order mark, either spelling of UTF-8, an empty default namespace, and text or
  // whitespace between elements are all allowed; p:Name is not the Name attribute, so X is kept.
  const char* accepted[] = {
      R"(<?xml version="1.0" encoding="UTF-8"?><QvMsg><Command Name="X"/></QvMsg>)",
      R"(<?xml version="1.0" encoding="utf-8"?><QvMsg><Command Name="X"/></QvMsg>)",
      R"(<?xml version="1.0" standalone="yes"?><QvMsg><Command Name="X"/></QvMsg>)",
      R"(<?xml version="1.0"?><QvMsg><Command Name="X"/></QvMsg>)",
      "\xef\xbb\xbf<QvMsg><Command Name=\"X\"/></QvMsg>",
      R"(<QvMsg xmlns=""><Command Name="X"/></QvMsg>)",
      R"(<QvMsg xmlns:p="urn:p"><Command Name="X" p:Name="ignored"/></QvMsg>)",
      " <QvMsg>\n  <Command Name=\"X\">text</Command>\n</QvMsg>\n",
  };
  for (const char* text : accepted) {
    ASSERT_TRUE(Parse(text)) << text;
    EXPECT_EQ("X", name_) << text;
  }
  // A prefixed or undeclared name matches nothing.
  ASSERT_TRUE(Parse(R"(<QvMsg xmlns:p="urn:p"><Command p:Name="X" q:Name="Y"/></QvMsg>)"));
  // Neither prefixed attribute counts as Name, and the undeclared q does not cause a rejection, so
  // the name stays at its empty start value.
  EXPECT_EQ("", name_);
}

TEST_F(TranslatorTest, ValueTextsAreReadByType) {
  // Only unsigned types detect the base: OT_U32 reads "0x10" as 16 and "010" as octal 8, while
  // OT_S32 reads decimal, stopping at the x for 0 and reading 10. Out-of-range texts clamp, as
  // "3000000000" does to INT32_MAX, except that a minus on an unsigned type wraps, so "-1" as
  // OT_U32 is 4294967295. Leading blanks are skipped and trailing junk is dropped.
  const struct {
    const char* type;
    // Raw attribute text: the XML reader resolves references such as &lt; before the type's rules
    // apply, and type keywords match in any case.
    const char* text;
    // The two long decimal F32 rows sit just below and exactly at 2^128 - 2^103, halfway between
    // FLT_MAX (2^128 - 2^104) and 2^128. OT_BLN is true only for the word true, so "1" reads as
    // false.
    QvObj expected;
  } cases[] = {
      {"ot_u32", "0x10", QvObj(16u)},
      {"OT_S32", "0x10", QvObj(0)},
      {"OT_U32", "010", QvObj(8u)},
      {"OT_S32", "010", QvObj(10)},
      {"OT_U32", "-1", QvObj(4294967295u)},
      {"OT_U32", "99999999999", QvObj(4294967295u)},
      {"OT_U32", "- 1", QvObj(0u)},
      {"OT_S32", " -42abc", QvObj(-42)},
      {"OT_S32", "abc", QvObj(0)},
      {"OT_S32", "3000000000", QvObj(INT32_MAX)},
      {"OT_S32", "999999999", QvObj(999999999)},
      {"OT_S32", "-999999999", QvObj(-999999999)},
      {"OT_S32", "-2147483648", QvObj(INT32_MIN)},
      {"OT_S32", "-2147483649", QvObj(INT32_MIN)},
      {"OT_S32", "+5", QvObj(5)},
      {"OT_S32", "-", QvObj(0)},
      {"OT_S32", "12 ", QvObj(12)},
      {"OT_S64", "-9000000000", QvObj(int64_t{-9000000000})},
      {"OT_U64", "0xFFFFFFFFFFFFFFFF", QvObj(uint64_t{0xFFFFFFFFFFFFFFFF})},
      {"OT_U64", "-1", QvObj(uint64_t{0xFFFFFFFFFFFFFFFF})},
      {"OT_F32", "0.1", QvObj(0.1f)},
      {"OT_F32", "1e300", QvObj(std::numeric_limits<float>::infinity())},
      // Above the largest float but nearer to it than to the next power of two: the largest
      // float; halfway and beyond: infinity.
      {"OT_F32", "3.4028235e38", QvObj(FLT_MAX)},
      {"OT_F32", "-3.4028235e38", QvObj(-FLT_MAX)},
      {"OT_F32", "340282356779733623858607532500980858880", QvObj(FLT_MAX)},
      {"OT_F32", "340282356779733661637539395458142568448", QvObj(std::numeric_limits<float>::infinity())},
      {"OT_F32", "-3.4028236e38", QvObj(-std::numeric_limits<float>::infinity())},
      {"OT_F64", "3.14159", QvObj(3.14159)},
      {"OT_F64", "junk", QvObj(0.0)},
      {"OT_STR", "x&lt;y", QvObj("x<y")},
      {"OT_BLN", "TRUE", QvObj(true)},
      {"OT_BLN", "1", QvObj(false)},
      {"Ot_WsTr", "SABpAA==", QvObj(L"Hi")},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"(<QvMsg><Command Name="c"><Argument Name="v" Type=")") +
                             c.type + "\" Value=\"" + c.text + "\"/></Command></QvMsg>";
    ASSERT_TRUE(Parse(text)) << text;
    ASSERT_EQ(1u, values_.size()) << text;
    // Compared with != and printed with ToString, so a mismatch shows the value actually read.
    EXPECT_FALSE(values_["v"] != c.expected) << text << " gave " << values_["v"].ToString();
  }
}

// A dictionary passed again is emptied first, whatever order its values come in this time.
TEST_F(TranslatorTest, DictionaryPassedAgainHoldsOnlyTheNewValues) {
  // b comes twice with different types and the later Argument wins, so three entries remain and b
  // is the narrow string.
  ASSERT_TRUE(Parse(R"(<QvMsg><Command Name="c"><Argument Name="c" Type="OT_S32" Value="3"/>)"
                    R"(<Argument Name="b" Type="OT_WSTR" Value="SABpAA=="/><Argument Name="a" Type="OT_S32" Value="1"/>)"
                    R"(<Argument Name="b" Type="OT_STR" Value="x"/></Command></QvMsg>)"));
  ASSERT_EQ(3u, values_.size());
  EXPECT_FALSE(values_["a"] != QvObj(1));
  EXPECT_FALSE(values_["b"] != QvObj("x"));
  EXPECT_FALSE(values_["c"] != QvObj(3));
  // Names a, b and c from the first parse are all gone after this one.
  ASSERT_TRUE(Parse(R"(<QvMsg><Command Name="c"><Argument Name="d" Type="OT_WSTR" Value="SABpAGkAaQA="/>)"
                    R"(<Argument Name="e" Type="OT_WSTR" Value="SABpAA=="/></Command></QvMsg>)"));
  ASSERT_EQ(2u, values_.size());
  EXPECT_FALSE(values_["d"] != QvObj(L"Hiii"));
  EXPECT_FALSE(values_["e"] != QvObj(L"Hi"));
}

// The old values' names before, between, after and among the new ones, in order or not.
TEST_F(TranslatorTest, DictionaryPassedAgainKeepsNoOldValue) {
  struct Value {
    std::string name;
    std::string text;  // read as OT_S32
  };
  // Each row preloads the old names with the string "old" and checks the dictionary, in key order,
  // against the expected pairs. For example, old b, d and f with read a, c, d and g must lose b
  // and f and overwrite d. Keys that differ by an embedded NUL or a prefix must not be confused.
  const struct {
    std::vector<std::string> old;
    std::vector<Value> read;
    std::vector<Value> expected;
  } cases[] = {
      {{"a", "b"}, {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "2"}}},
      {{"b", "d", "f"}, {{"a", "1"}, {"c", "2"}, {"d", "3"}, {"g", "4"}},
       {{"a", "1"}, {"c", "2"}, {"d", "3"}, {"g", "4"}}},
      {{"a", "b", "c"}, {{"c", "1"}, {"a", "2"}, {"b", "3"}}, {{"a", "2"}, {"b", "3"}, {"c", "1"}}},
      {{"a", "c"}, {{"b", "1"}, {"a", "2"}, {"b", "3"}}, {{"a", "2"}, {"b", "3"}}},
      {{"", "a"}, {{"", "1"}}, {{"", "1"}}},
      {{std::string("b\0x", 3), "c"}, {{"b", "1"}}, {{"b", "1"}}},
      {{"ab", "b"}, {{"a", "1"}, {"abc", "2"}}, {{"a", "1"}, {"abc", "2"}}},
      {{"a", "b"}, {}, {}},
  };
  for (const auto& c : cases) {
    // Emptied for each row, so the preload is exactly that row's old names.
    values_.clear();
    for (const std::string& name : c.old) values_[name] = QvObj("old");
    std::string text = R"(<QvMsg><Command Name="c">)";
    for (const Value& v : c.read) {
      text += "<Argument Name=\"" + v.name + R"(" Type="OT_S32" Value=")" + v.text + "\"/>";
    }
    text += "</Command></QvMsg>";
    ASSERT_TRUE(Parse(text)) << text;
    std::vector<Value> stored;
    for (const auto& entry : values_) {
      // An entry left over from the preload would still be a string, so every entry must be
      // OT_S32.
      EXPECT_EQ(OT_S32, entry.second.GetType()) << text << " at " << entry.first;
      stored.push_back({entry.first, entry.second.ToString()});
    }
    ASSERT_EQ(c.expected.size(), stored.size()) << text;
    for (size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(c.expected[i].name, stored[i].name) << text;
      EXPECT_EQ(c.expected[i].text, stored[i].text) << text;
    }
  }
  // More old values than the translator keeps nodes for, and a rejected text after them.
  values_.clear();
  // All two hundred preloaded keys must go, leaving only k5.
  for (int i = 0; i < 200; ++i) values_["k" + std::to_string(i)] = QvObj(i);
  ASSERT_TRUE(Parse(R"(<QvMsg><Command Name="c"><Argument Name="k5" Type="OT_S32" Value="7"/></Command></QvMsg>)"));
  ASSERT_EQ(1u, values_.size());
  EXPECT_EQ(7, values_["k5"].ToInt32());
  for (int i = 0; i < 200; ++i) values_["k" + std::to_string(i)] = QvObj(i);
  // The text is rejected at the nested Command, yet the dictionary was already emptied, and k7,
  // read before the error, stays.
  EXPECT_FALSE(Parse(R"(<QvMsg><Command Name="c"><Argument Name="k7" Type="OT_S32" Value="1"/><Command/>)"));
  ASSERT_EQ(1u, values_.size());
  EXPECT_EQ(1, values_["k7"].ToInt32());
}

// An element in a namespace, through a prefix or a default one, is no message element.
TEST_F(TranslatorTest, ElementsInANamespaceAreIgnored) {
  // Walk: p:Argument a is namespaced; Extra's default namespace also covers its unprefixed
  // children b and d; c resets it with xmlns="" and counts even inside an unknown element; e
  // counts. Two values result.
  ASSERT_TRUE(Parse(R"(<QvMsg xmlns:p="urn:p"><Command Name="c">)"
                    R"(<p:Argument Name="a" Type="OT_S32" Value="1"/>)"
                    R"(<Extra xmlns="urn:x"><Argument Name="b" Type="OT_S32" Value="2"/>)"
                    R"(<Argument xmlns="" Name="c" Type="OT_S32" Value="3"/><Argument Name="d" Type="OT_S32" Value="4"/></Extra>)"
                    R"(<Argument Name="e" Type="OT_S32" Value="5"/></Command></QvMsg>)"));
  ASSERT_EQ(2u, values_.size());
  EXPECT_EQ(3, values_["c"].ToInt32());
  EXPECT_EQ(5, values_["e"].ToInt32());
  // A Command in a namespace is an unknown element in the root.
  EXPECT_FALSE(Parse(R"(<QvMsg><Command xmlns="urn:x" Name="X"/></QvMsg>)"));
  EXPECT_FALSE(Parse(R"(<QvMsg xmlns:p="urn:p"><p:Command Name="X"/></QvMsg>)"));
}

TEST_F(TranslatorTest, AttributeOrderDecidesWhatIsStored) {
  // Attributes are used in document order: a Value before any Type has no type to be read as, so
  // nothing is stored.
  ASSERT_TRUE(Parse(R"(<QvMsg><Command><Argument Value="5" Type="OT_S32" Name="a"/></Command></QvMsg>)"));
  EXPECT_TRUE(values_.empty());
  // Here Name comes after Value, too late for this value, which is stored under the empty name.
  ASSERT_TRUE(Parse(R"(<QvMsg><Command><Argument Type="OT_S32" Value="5" Name="a"/></Command></QvMsg>)"));
  ASSERT_EQ(1u, values_.size());
  EXPECT_EQ(5, values_[""].ToInt32());
  // An unknown keyword keeps the type met before it.
  ASSERT_TRUE(Parse(
      R"(<QvMsg><Command><Argument Name="a" Type="OT_S32" TYPE="OT_NOPE" Value="7"/></Command></QvMsg>)"));
  // Attribute names match in any case, so TYPE is a second Type, and its unknown keyword does not
  // overwrite OT_S32.
  EXPECT_EQ(OT_S32, values_["a"].GetType());
  EXPECT_EQ(7, values_["a"].ToInt32());
}

TEST_F(TranslatorTest, DuplicateAndCaseDistinctValueNames) {
  // Unlike attribute names, value names are case-sensitive: the second a replaces the first, and A
  // is a separate entry.
  ASSERT_TRUE(Parse(R"(<QvMsg><Command Name="c">)"
                    R"(<Argument Name="a" Type="OT_S32" Value="1"/>)"
                    R"(<Argument Name="a" Type="OT_S32" Value="2"/>)"
                    R"(<Argument Name="A" Type="OT_S32" Value="3"/>)"
                    R"(</Command></QvMsg>)"));
  ASSERT_EQ(2u, values_.size());
  EXPECT_EQ(2, values_["a"].ToInt32());
  EXPECT_EQ(3, values_["A"].ToInt32());
}

TEST_F(TranslatorTest, ValuesThatDoNotTravelAreSkipped) {
  // Dictionary, bytes and nil types, and an Argument without Type, are dropped on reading; the
  // writer emits such values as a bare Argument, as ValueTextsAsWritten shows.
  ASSERT_TRUE(Parse(R"(<QvMsg><Command Name="c">)"
                    R"(<Argument Name="d" Type="OT_DIC" Value="x"/>)"
                    R"(<Argument Name="b" Type="OT_BYTES" Value="x"/>)"
                    R"(<Argument Name="n" Type="OT_NIL" Value="x"/>)"
                    R"(<Argument Name="k"/>)"
                    R"(</Command></QvMsg>)"));
  EXPECT_TRUE(values_.empty());
}

TEST_F(TranslatorTest, UnknownElementsInsideCommandAreIgnored) {
  // Unknown elements inside Command are passed over, but their Arguments are still read.
  ASSERT_TRUE(Parse(R"(<QvMsg><Command Name="c"><Extra a="1">)"
                    R"(<Argument Name="n" Type="OT_S32" Value="4"/></Extra></Command></QvMsg>)"));
  ASSERT_EQ(1u, values_.size());
  EXPECT_EQ(4, values_["n"].ToInt32());
}

TEST_F(TranslatorTest, SeveralCommandsShareOneDictionary) {
  // Both Commands fill the one dictionary, and the name is the last one read.
  ASSERT_TRUE(Parse(R"(<QvMsg><Command Name="first" Return="true"><Argument Name="a" Type="OT_S32" Value="1"/></Command>)"
                    R"(<Command Name="second"><Argument Name="b" Type="OT_S32" Value="2"/></Command></QvMsg>)"));
  EXPECT_EQ("second", name_);
  EXPECT_TRUE(reply_);  // each Command sets only the attributes it carries
  EXPECT_EQ(2u, values_.size());
}

TEST_F(TranslatorTest, ParseEmptiesTheDictionaryAndKeepsValuesReadBeforeAnError) {
  // The stale entry is removed when parsing starts; a, read before the nested Command is refused,
  // stays.
  values_["stale"] = QvObj(1);
  EXPECT_FALSE(Parse(R"(<QvMsg><Command Name="c"><Argument Name="a" Type="OT_S32" Value="1"/></Command>)"
                     R"(<Command><Command/></Command></QvMsg>)"));
  EXPECT_EQ(1u, values_.size());
  EXPECT_EQ(1u, values_.count("a"));
  // The translator is usable again after a rejection.
  ASSERT_TRUE(Parse(kTestUvcRequest));
  // Empty because the request carries no Arguments, so the entry a from the failed parse is gone.
  EXPECT_TRUE(values_.empty());
  EXPECT_EQ("TestUVC", name_);
}

TEST_F(TranslatorTest, BuildsRequestsInNameOrderWithEscapes) {
  QvDictionary values;
  values["b"] = QvObj(-1);
  values["a"] = QvObj("x<y");
  // Arguments come out in name order, a before b, whatever the insertion order. <, >, & and " are
  // escaped in values and in the command name, while ' and tab are written as they are.
  EXPECT_EQ(R"(<QvMsg version="1.0"><Command Name="Cmd" Return="true">)"
            R"(<Argument Name="a" Type="OT_STR" Value="x&lt;y"/>)"
            R"(<Argument Name="b" Type="OT_S32" Value="-1"/></Command></QvMsg>)",
            translator_.BuildCommandMsgText(CMD_MSG_REQUEST, "Cmd", values, true));
  values.clear();
  values["q"] = QvObj("&\"'>\t");
  EXPECT_EQ(R"(<QvMsg version="1.0"><Command Name="a&amp;b" Return="false">)"
            "<Argument Name=\"q\" Type=\"OT_STR\" Value=\"&amp;&quot;'&gt;\t\"/></Command></QvMsg>",
            translator_.BuildCommandMsgText(CMD_MSG_REQUEST, "a&b", values, false));
}

TEST_F(TranslatorTest, EachBuildHandsOutOnlyItsOwnText) {
  // Longer and shorter messages in turn, one past the room a translator keeps between builds.
  const size_t valueLengths[] = {5000, 0, 1000, 3, 5000, 0};
  for (size_t valueLength : valueLengths) {
    QvDictionary values;
    // The value is all x, which needs no escaping, so it adds exactly its length to the text.
    values["v"] = QvObj(std::string(valueLength, 'x').c_str());
    char* buffer = nullptr;
    const int32_t length = translator_.BuildCommandMsg(CMD_MSG_REQUEST, "Cmd", values, true, &buffer);
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(translator_.BuildCommandMsgText(CMD_MSG_REQUEST, "Cmd", values, true), std::string(buffer, length))
        << valueLength;
    // The fixed part is 116 bytes: <QvMsg version="1.0"> is 21, the Command start tag 34, the
    // empty Argument element 43, </Command> 10 and </QvMsg> 8.
    EXPECT_EQ(static_cast<int32_t>(valueLength + 116), length) << valueLength;
    std::free(buffer);
  }
}

TEST_F(TranslatorTest, BuildsRepliesAndOtherKinds) {
  const QvDictionary empty;
  // Reply messages never carry the Return attribute, even with the flag true, and an empty
  // dictionary gives a self-closing Command.
  EXPECT_EQ(R"(<QvMsg version="1.0"><Command Name="X"/></QvMsg>)",
            translator_.BuildCommandMsgText(CMD_MSG_REPLY, "X", empty, true));
  QvDictionary values;
  values["a"] = QvObj(1);
  // Kinds other than request and reply, here 2 and -1, produce only the empty root and drop the
  // name and values.
  EXPECT_EQ(R"(<QvMsg version="1.0"/>)", translator_.BuildCommandMsgText(2, "X", values, true));
  EXPECT_EQ(R"(<QvMsg version="1.0"/>)", translator_.BuildCommandMsgText(-1, "X", values, true));
}

TEST_F(TranslatorTest, ValueTextsAsWritten) {
  const uint8_t bytes[] = {1};
  QvDictionary nested;
  nested["x"] = QvObj(1);
  // Floating values get six significant digits, so 3.14159265358979 is cut and 1e20 prints as
  // 1e+20. Nil, dictionary, bytes and QvRaw32 values leave a bare Argument with only its Name.
  const struct {
    QvObj value;
    const char* element;
  } cases[] = {
      {QvObj(3.14159265358979), R"(<Argument Name="k" Type="OT_F64" Value="3.14159"/>)"},
      {QvObj(1e20), R"(<Argument Name="k" Type="OT_F64" Value="1e+20"/>)"},
      {QvObj(0.1f), R"(<Argument Name="k" Type="OT_F32" Value="0.1"/>)"},
      {QvObj(4294967295u), R"(<Argument Name="k" Type="OT_U32" Value="4294967295"/>)"},
      {QvObj(int64_t{-5}), R"(<Argument Name="k" Type="OT_S64" Value="-5"/>)"},
      {QvObj(uint64_t{5}), R"(<Argument Name="k" Type="OT_U64" Value="5"/>)"},
      {QvObj(true), R"(<Argument Name="k" Type="OT_BLN" Value="true"/>)"},
      {QvObj(L"Hi"), R"(<Argument Name="k" Type="OT_WSTR" Value="SABpAA=="/>)"},
      {QvObj(), R"(<Argument Name="k"/>)"},
      {QvObj(nested), R"(<Argument Name="k"/>)"},
      {QvObj(bytes, 1), R"(<Argument Name="k"/>)"},
      {QvObj(QvRaw32{1}), R"(<Argument Name="k"/>)"},
  };
  for (const auto& c : cases) {
    QvDictionary values;
    values["k"] = c.value;
    EXPECT_EQ(std::string(R"(<QvMsg version="1.0"><Command Name="c" Return="false">)") + c.element +
                  "</Command></QvMsg>",
              translator_.BuildCommandMsgText(CMD_MSG_REQUEST, "c", values, false));
  }
}

TEST_F(TranslatorTest, WideTextTravelsAsBase64OfUtf16Le) {
  const std::wstring texts[] = {L"Hi", L"", L"\x00e9\x4e2d", L"\xd83d\xde00 surrogates stay two units"};
  // Each text, the empty one included, must come back unchanged after a build and a parse.
  for (const std::wstring& text : texts) {
    QvDictionary values;
    values["w"] = QvObj(text.c_str());
    const std::string message = translator_.BuildCommandMsgText(CMD_MSG_REQUEST, "c", values, false);
    ASSERT_TRUE(Parse(message)) << message;
    EXPECT_EQ(text, values_["w"].GetWString()) << message;
  }
  // The wire form is the little-endian bytes of each unit.
  std::string bytes;
  talk_base::Base64::DecodeFromArray("PdgA3g==", 8, talk_base::Base64::DO_STRICT, &bytes, nullptr);
  QvDictionary values;
  values["w"] = QvObj(L"\xd83d\xde00");
  // Each 16-bit unit is written low byte first, so the pair's four bytes become eight Base64
  // characters with padding.
  EXPECT_NE(std::string::npos,
            translator_.BuildCommandMsgText(CMD_MSG_REQUEST, "c", values, false).find("Value=\"PdgA3g==\""));
}

TEST_F(TranslatorTest, WideTextReadingIsLenient) {
  const struct {
    const char* value;
    const wchar_t* text;
  } cases[] = {
      {"SABpAA==", L"Hi"},
      {"SAB pAA==", L"Hi"},
      {"SA&#10;BpAA", L"Hi"},      // a line break inside, padding missing
      {"SABpAA==SABpAA==", L"Hi"}, // symbols after padding are ignored
      {"SAAAAGkA", L"H"},          // the text ends at the first zero unit
      {"SABp", L"Hi"},             // an odd last byte is a unit with a zero high byte
      {"!!!", L""},
      {"", L""},
  };
  // A bad OT_WSTR value never rejects the text; it yields an OT_WSTR string, possibly empty.
  for (const auto& c : cases) {
    const std::string text = std::string(R"(<QvMsg><Command><Argument Name="w" Type="OT_WSTR" Value=")") +
                             c.value + "\"/></Command></QvMsg>";
    ASSERT_TRUE(Parse(text)) << text;
    EXPECT_EQ(OT_WSTR, values_["w"].GetType());
    EXPECT_EQ(std::wstring(c.text), values_["w"].GetWString()) << c.value;
  }
}

TEST_F(TranslatorTest, NarrowTextRoundTrip) {
  const struct {
    const char* text;
    const char* readBack;
  } cases[] = {
      {"line\nfeed", "line feed"},
      {"tab\there", "tab here"},
      {"it's", "it's"},
      {"&<>\"", "&<>\""},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  // Newline and tab are written raw and read back as blanks by attribute-value normalisation; an
  // apostrophe needs no escape inside double quotes, and UTF-8 bytes pass through.
  for (const auto& c : cases) {
    QvDictionary values;
    values["t"] = QvObj(c.text);
    const std::string message = translator_.BuildCommandMsgText(CMD_MSG_REQUEST, "c", values, false);
    ASSERT_TRUE(Parse(message)) << message;
    EXPECT_STREQ(c.readBack, values_["t"].GetString());
  }
  // Other control characters are written as they are, and the text cannot be read.
  QvDictionary values;
  // BEL is written raw like other control characters, and the reader refuses it, as it does the
  // \x01 row in RejectedTexts.
  values["t"] = QvObj("bell\x07");
  const std::string message = translator_.BuildCommandMsgText(CMD_MSG_REQUEST, "c", values, false);
  EXPECT_NE(std::string::npos, message.find("bell\x07"));
  EXPECT_FALSE(Parse(message));
}

TEST_F(TranslatorTest, RoundTripKeepsEveryTravellingType) {
  // The values survive six-digit float text, since 0.25 and -1.5e-7 are short, and each integer
  // needs its type's range: 4000000000 exceeds INT32_MAX, 2^63 exceeds INT64_MAX and -2^40 needs
  // more than 32 bits.
  QvDictionary values;
  values["s32"] = QvObj(-7);
  values["u32"] = QvObj(4000000000u);
  values["s64"] = QvObj(-(int64_t{1} << 40));
  values["u64"] = QvObj(uint64_t{1} << 63);
  values["f32"] = QvObj(0.25f);
  values["f64"] = QvObj(-1.5e-7);
  values["str"] = QvObj("text");
  values["bln"] = QvObj(true);
  values["wstr"] = QvObj(L"wide");
  const std::string message = translator_.BuildCommandMsgText(CMD_MSG_REQUEST, "All", values, true);
  ASSERT_TRUE(Parse(message)) << message;
  EXPECT_EQ("All", name_);
  EXPECT_TRUE(reply_);
  ASSERT_EQ(values.size(), values_.size());
  for (auto& entry : values) EXPECT_FALSE(values_[entry.first] != entry.second) << entry.first;
}

TEST_F(TranslatorTest, Credentials) {
  QvDictionary values;
  values["a"] = QvObj(1);
  char* buffer = nullptr;
  const int32_t length = translator_.BuildCommandMsgWithCredentials(CMD_MSG_REQUEST, "Cmd", values, true,
                                                                    &buffer, "user \"x\"", "p&ss");
  ASSERT_NE(nullptr, buffer);
  const std::string text(buffer, length);
  std::free(buffer);
  // Credentials raise the version to 2.0 and follow Return as escaped UserName and Password
  // attributes.
  EXPECT_EQ(R"(<QvMsg version="2.0"><Command Name="Cmd" Return="true" UserName="user &quot;x&quot;" Password="p&amp;ss">)"
            R"(<Argument Name="a" Type="OT_S32" Value="1"/></Command></QvMsg>)",
            text);

  std::string user = "u", password = "p";
  bool reply = false;
  // The credential parse unescapes them; user and password start non-empty to show that they are
  // overwritten.
  ASSERT_TRUE(translator_.ParseCommandMsgWithCredentials(0, text.data(), text.size(), &name_, &values_,
                                                         &reply, &user, &password));
  EXPECT_EQ("Cmd", name_);
  EXPECT_TRUE(reply);
  EXPECT_EQ("user \"x\"", user);
  EXPECT_EQ("p&ss", password);
  EXPECT_EQ(1, values_["a"].ToInt32());

  // Credentials of a reply are not written; the plain parse ignores them.
  EXPECT_EQ(R"(<QvMsg version="2.0"><Command Name="Cmd"/></QvMsg>)",
            [&] {
              // A reply built with credentials writes neither them nor the Return attribute,
              // though its version is still 2.0.
              char* b = nullptr;
              const int32_t n = translator_.BuildCommandMsgWithCredentials(CMD_MSG_REPLY, "Cmd", QvDictionary(),
                                                                           false, &b, "u", "p");
              std::string t(b, n);
              std::free(b);
              return t;
            }());
  // The plain parse accepts the version 2.0 text and skips the credential attributes.
  ASSERT_TRUE(Parse(text));
  EXPECT_EQ("Cmd", name_);

  // A text without credentials gives empty ones; a rejected one leaves them.
  user = "kept";
  ASSERT_TRUE(translator_.ParseCommandMsgWithCredentials(0, kTestUvcRequest, std::strlen(kTestUvcRequest),
                                                         &name_, &values_, &reply, &user, &password));
  EXPECT_EQ("", user);
  user = "kept";
  EXPECT_FALSE(translator_.ParseCommandMsgWithCredentials(0, "<x/>", 4, &name_, &values_, &reply, &user,
                                                          &password));
  EXPECT_EQ("kept", user);
}

TEST_F(TranslatorTest, ParseCommandMsgKindTellsRequestsFromReplies) {
  // The kind comes from the last value element read: Return means reply, Argument means request,
  // and a Command without values counts as a request.
  const struct {
    const char* text;
    int32_t kind;
  } cases[] = {
      {kTestUvcReply, CMD_MSG_REPLY},
      {R"(<QvMsg><Command Name="c"><Argument Name="a" Type="OT_S32" Value="1"/></Command></QvMsg>)",
       CMD_MSG_REQUEST},
      {kTestUvcRequest, CMD_MSG_REQUEST},
      // The last value element read decides.
      {R"(<QvMsg><Command><Return Name="a"/><Argument Name="b"/></Command></QvMsg>)", CMD_MSG_REQUEST},
  };
  for (const auto& c : cases) {
    int32_t kind = -1;
    std::string name;
    bool reply = true;
    ASSERT_TRUE(translator_.ParseCommandMsgKind(&kind, c.text, std::strlen(c.text), &name, &values_, &reply));
    EXPECT_EQ(c.kind, kind) << c.text;
  }
  int32_t kind = 7;
  EXPECT_FALSE(translator_.ParseCommandMsgKind(&kind, "", 0, &name_, &values_, &reply_));
  EXPECT_EQ(7, kind);
}

TEST_F(TranslatorTest, ReplyTextParsesAsReply) {
  // Return elements are read into the dictionary like Arguments; the flag is false because the
  // reply's Command has no Return attribute.
  ASSERT_TRUE(Parse(kTestUvcReply));
  EXPECT_EQ("TestUVC", name_);
  EXPECT_FALSE(reply_);
  ASSERT_EQ(1u, values_.size());
  EXPECT_EQ(200, values_["ErrorCode"].ToInt32());
}

// The base interface's default for the kind-reporting parse.
class MinimalTranslator : public CommandMsgTranslator {
 public:
  // Every member is stubbed except ParseCommandMsgKind, so the test below reaches the base class's
  // default for it.
  std::string BuildCommandMsgText(int32_t, const std::string&, const QvDictionary&, bool) override {
    return {};
  }
  int32_t BuildCommandMsg(int32_t, const std::string&, const QvDictionary&, bool, char**) override { return 0; }
  bool ParseCommandMsg(int32_t, const char*, size_t, std::string*, QvDictionary*, bool*) override { return true; }
  int32_t BuildCommandMsgWithCredentials(int32_t, const std::string&, const QvDictionary&, bool, char**,
                                         const std::string&, const std::string&) override {
    return 0;
  }
  bool ParseCommandMsgWithCredentials(int32_t, const char*, size_t, std::string*, QvDictionary*, bool*,
                                      std::string*, std::string*) override {
    return true;
  }
};

TEST(CommandMsgTranslatorTest, DefaultKindParseRefusesAndTouchesNothing) {
  MinimalTranslator translator;
  int32_t kind = 5;
  std::string name = "n";
  QvDictionary values;
  values["a"] = QvObj(1);
  bool reply = true;
  CommandMsgTranslator& base = translator;
  // The default refuses even a valid request and leaves kind, name and dictionary as they were.
  EXPECT_FALSE(base.ParseCommandMsgKind(&kind, kTestUvcRequest, std::strlen(kTestUvcRequest), &name, &values,
                                        &reply));
  EXPECT_EQ(5, kind);
  EXPECT_EQ("n", name);
  EXPECT_EQ(1u, values.size());
}

TEST(TranslatorConcurrencyTest, OneTranslatorServesSeveralThreads) {
  XMLCommandMsgTranslator translator;
  std::vector<std::thread> threads;
  // One counter per thread, written only by that thread and read after the join.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&translator, &failures, t] {
      for (int i = 0; i < 200; ++i) {
        QvDictionary values;
        // t * 1000 + i is unique per thread and iteration (thread 2, iteration 7 gives 2007), so
        // state leaking between threads shows up as a wrong number.
        values["n"] = QvObj(t * 1000 + i);
        const std::string text = translator.BuildCommandMsgText(CMD_MSG_REQUEST, "C", values, true);
        QvDictionary read;
        std::string name;
        bool reply = false;
        if (!translator.ParseCommandMsg(0, text.data(), text.size(), &name, &read, &reply) ||
            read["n"].ToInt32() != t * 1000 + i || name != "C" || !reply) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(0, f);
}

}  // namespace

namespace {

TEST_F(TranslatorTest, EntityDeclarationsAreRefusedAndNothingExternalIsRead) {
  // The protocol uses no entities; a few declared ones expand a small text into megabytes.
  const std::string refused[] = {
      R"(<!DOCTYPE QvMsg [<!ENTITY a "x">]><QvMsg><Command Name="&a;"/></QvMsg>)",
      R"(<!DOCTYPE QvMsg [<!ENTITY a "x">]><QvMsg><Command Name="X"/></QvMsg>)",
      R"(<!DOCTYPE QvMsg [<!ENTITY % p "x">]><QvMsg><Command Name="X"/></QvMsg>)",
      R"(<!DOCTYPE QvMsg [<!ENTITY e SYSTEM "file:///etc/hostname">]><QvMsg><Command Name="&e;"/></QvMsg>)",
      R"(<!DOCTYPE QvMsg [<!ENTITY e SYSTEM "/etc/hostname">]><QvMsg>&e;<Command Name="X"/></QvMsg>)",
  };
  // General, parameter and SYSTEM entity declarations all cause the text to be refused, whether
  // referenced or not, and the sentinel name stays.
  for (const std::string& text : refused) {
    EXPECT_FALSE(Parse(text)) << text;
    EXPECT_EQ("unchanged", name_) << text;
  }
  // A document type without declarations loads nothing and changes nothing.
  ASSERT_TRUE(Parse(R"(<!DOCTYPE QvMsg SYSTEM "file:///etc/hostname"><QvMsg><Command Name="X"/></QvMsg>)"));
  EXPECT_EQ("X", name_);
  // An internal subset holding only an ELEMENT declaration is accepted.
  ASSERT_TRUE(Parse(R"(<!DOCTYPE QvMsg [<!ELEMENT QvMsg ANY>]><QvMsg><Command Name="Y"/></QvMsg>)"));
  EXPECT_EQ("Y", name_);
  // Undeclared references stay errors.
  EXPECT_FALSE(Parse(R"(<QvMsg><Command Name="&nope;"/></QvMsg>)"));
}

}  // namespace
