/*
 * Feeds whole documents, or pieces, to XmlParser and records each handler call with names resolved
 * through the parse context. The calls are checked against namespace scoping, declaration checks
 * and error handling. After an error no further calls arrive, and only Reset makes the parser
 * usable again.
 */
#include <buzz/XmlParseHandler.h>
#include <buzz/XmlParser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace buzz {
namespace {

// Writes every call down with the names resolved; can raise an error at a chosen element.
class RecordingHandler : public XmlParseHandler {
 public:
  // Element names are resolved with false and attribute names with true, so an unprefixed
  // attribute stays out of the default namespace.
  void OnStartElement(XmlParseContext* context, const char* name, const char** atts) override {
    std::string call = "start " + context->ResolveQName(name, false).Merged();
    // atts holds name and value pairs and ends at a null name.
    for (const char** a = atts; a[0]; a += 2) {
      call += " [" + context->ResolveQName(a[0], true).Merged() + "]=" + a[1];
    }
    calls.push_back(call);
    // Raising the error inside the start callback is what cuts the parse short in the error tests.
    if (fail_at == name) context->RaiseError(XML_ERROR_SYNTAX);
  }
  void OnEndElement(XmlParseContext* context, const char* name) override {
    calls.push_back("end " + context->ResolveQName(name, false).Merged());
  }
  void OnCharacterData(XmlParseContext*, const char* text, int len) override {
    calls.push_back("text " + std::string(text, len));
  }
  void OnParseError(XmlParseContext*, XML_Error error) override { errors.push_back(error); }

  std::vector<std::string> calls;
  std::vector<XML_Error> errors;
  std::string fail_at;
};

class XmlParserTest : public ::testing::Test {
 protected:
  // Clears both records and resets the parser, so each call parses one fresh, final document.
  bool Parse(const std::string& text) {
    handler_.calls.clear();
    handler_.errors.clear();
    parser_.Reset();
    return parser_.Parse(text.data(), text.size(), true);
  }

  RecordingHandler handler_;
  // Declared after handler_, so the handler is built before the parser that is given its address.
  XmlParser parser_{&handler_};
};

TEST_F(XmlParserTest, CallsInDocumentOrderWithResolvedNames) {
  ASSERT_TRUE(Parse(R"(<a xmlns="urn:d" xmlns:p="urn:p"><p:b p:x="1" y="2" xml:lang="en">t</p:b><c/></a>)"));
  const std::vector<std::string> expected = {
      "start urn:d:a [xmlns]=urn:d [http://www.w3.org/2000/xmlns/:p]=urn:p",
      "start urn:p:b [urn:p:x]=1 [y]=2 [http://www.w3.org/XML/1998/namespace:lang]=en",
      "text t",
      "end urn:p:b",
      "start urn:d:c",
      "end urn:d:c",
      "end urn:d:a",
  };
  // The declarations show up as ordinary attributes: the default one as plain xmlns, a prefixed
  // one in the xmlns namespace, and the xml prefix resolves without any declaration.
  EXPECT_EQ(expected, handler_.calls);
  EXPECT_TRUE(handler_.errors.empty());
}

TEST_F(XmlParserTest, DeclarationsEndWithTheirElement) {
  ASSERT_TRUE(Parse(R"(<r><a xmlns:p="urn:p" xmlns="urn:d"/><p:b/><c/></r>)"));
  const std::vector<std::string> expected = {
      "start r", "start urn:d:a [http://www.w3.org/2000/xmlns/:p]=urn:p [xmlns]=urn:d", "end urn:d:a",
      "start ",  // an undeclared prefix gives the empty name
      "end ", "start c", "end c", "end r",
  };
  EXPECT_EQ(expected, handler_.calls);
}

TEST_F(XmlParserTest, NestedDeclarationsEndWithTheirOwnElement) {
  ASSERT_TRUE(Parse(R"(<r><a xmlns="urn:d"><b><c xmlns="urn:e" xmlns:p="urn:p"/><d/></b><p:e/></a><f/></r>)"));
  const std::vector<std::string> expected = {
      "start r", "start urn:d:a [xmlns]=urn:d", "start urn:d:b",
      "start urn:e:c [xmlns]=urn:e [http://www.w3.org/2000/xmlns/:p]=urn:p", "end urn:e:c",
      "start urn:d:d", "end urn:d:d", "end urn:d:b",
      "start ", "end ",  // p was declared for c alone
      "end urn:d:a", "start f", "end f", "end r",
  };
  EXPECT_EQ(expected, handler_.calls);
}

TEST_F(XmlParserTest, DefaultNamespaceCanBeUndeclared) {
  ASSERT_TRUE(Parse(R"(<a xmlns="urn:d"><b xmlns=""/></a>)"));
  // xmlns="" drops the default namespace, so b merges to the bare local name.
  EXPECT_EQ("start b [xmlns]=", handler_.calls[1]);
}

TEST_F(XmlParserTest, EmptyPrefixDeclarationIsASyntaxError) {
  EXPECT_FALSE(Parse(R"(<r><a xmlns:p=""><b/></a></r>)"));
  // The bad declaration is rejected before a's start is reported, so only r is seen.
  EXPECT_EQ(std::vector<std::string>{"start r"}, handler_.calls);
  EXPECT_EQ(std::vector<XML_Error>{XML_ERROR_SYNTAX}, handler_.errors);
}

TEST_F(XmlParserTest, RaisedErrorStopsCallsAndIsReportedOnce) {
  handler_.fail_at = "b";
  EXPECT_FALSE(Parse("<r><b>text</b><c/></r>"));
  // Because the error is raised in b's start callback, neither its text nor any end call follows.
  EXPECT_EQ((std::vector<std::string>{"start r", "start b"}), handler_.calls);
  EXPECT_EQ(std::vector<XML_Error>{XML_ERROR_SYNTAX}, handler_.errors);
  // Feeding more after the error changes nothing and reports nothing new.
  EXPECT_FALSE(parser_.Parse("<x/>", 4, true));
  EXPECT_EQ(1u, handler_.errors.size());
  handler_.fail_at.clear();
  // Reset clears the error state left by the previous parse.
  EXPECT_TRUE(Parse("<r><b/></r>"));
}

TEST_F(XmlParserTest, DeclarationChecks) {
  const struct {
    const char* text;
    XML_Error error;
  } cases[] = {
      {R"(<?xml version="1.0"?><r/>)", XML_ERROR_NONE},
      {R"(<?xml version="1.0" encoding="UTF-8"?><r/>)", XML_ERROR_NONE},
      {R"(<?xml version="1.0" encoding="utf-8"?><r/>)", XML_ERROR_NONE},
      {R"(<?xml version="1.0" encoding="Utf-8"?><r/>)", XML_ERROR_NONE},
      {R"(<?xml version="1.0" standalone="yes"?><r/>)", XML_ERROR_NONE},
      {R"(<?xml version="1.1"?><r/>)", XML_ERROR_SYNTAX},
      {R"(<?xml version="1.0" standalone="no"?><r/>)", XML_ERROR_SYNTAX},
      {R"(<?xml version="1.0" encoding="ISO-8859-1"?><r/>)", XML_ERROR_INCORRECT_ENCODING},
      {R"(<?xml version="1.0" encoding="UTF-16"?><r/>)", XML_ERROR_INCORRECT_ENCODING},
  };
  for (const auto& c : cases) {
    // Parse returns true just when no error is expected. On failure, the declaration is rejected
    // before any element reaches the handler.
    EXPECT_EQ(c.error == XML_ERROR_NONE, Parse(c.text)) << c.text;
    if (c.error == XML_ERROR_NONE) {
      EXPECT_TRUE(handler_.errors.empty()) << c.text;
    } else {
      EXPECT_EQ(std::vector<XML_Error>{c.error}, handler_.errors) << c.text;
      EXPECT_TRUE(handler_.calls.empty()) << c.text;
    }
  }
}

TEST_F(XmlParserTest, ExpatErrorsAreReportedOnce) {
  // The cases are empty input, an unclosed element, a repeated attribute, a trailing NUL, an
  // invalid UTF-8 byte and a second root. The NUL is kept by giving the length 5; built from the
  // literal alone, the string would stop at the NUL.
  const std::string bad[] = {"", "<r>", "<r a='1' a='2'/>", std::string("<r/>\0", 5), "<r>\xff</r>",
                             "<r/><r/>"};
  for (const std::string& text : bad) {
    EXPECT_FALSE(Parse(text)) << text;
    EXPECT_EQ(1u, handler_.errors.size()) << text;
    EXPECT_NE(XML_ERROR_NONE, handler_.errors[0]) << text;
  }
}

TEST_F(XmlParserTest, PiecesMakeOneDocument) {
  // Called directly, without the fixture's Parse, because that would reset between the two pieces.
  parser_.Reset();
  const std::string first = "<r><a x='", second = "1'/></r>";
  EXPECT_TRUE(parser_.Parse(first.data(), first.size(), false));
  // The attribute value split across the two calls still arrives as one attribute, x=1.
  EXPECT_TRUE(parser_.Parse(second.data(), second.size(), true));
  EXPECT_EQ((std::vector<std::string>{"start r", "start a [x]=1", "end a", "end r"}), handler_.calls);
}

}  // namespace
}  // namespace buzz
