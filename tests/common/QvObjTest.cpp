/*
 * Unit tests for QvObj, a tagged value covering the thirteen kinds exercised here (nil, signed and
 * unsigned 32/64-bit integers, float, double, narrow text, raw 32-bit word, bool, dictionary, wide
 * text, byte block), and for QvDictionary, a name-to-QvObj map. The tests fix the numeric type
 * codes and sizes, the separate rules behind == and !=, numeric and text conversions, and the log
 * line and exception raised on a kind mismatch. They also cover deep copying, assignment,
 * recursive merge and ordering. Several tests check side effects: dictionary lookups and
 * comparisons insert nil entries, so sizes change after what look like reads.
 */
#include "common/NumBaseException.h"
#include "common/QvDictionary.h"

#include <talk_base/LogCapture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Builds a QvDictionary from a braced list of name/value pairs so tests can nest dictionary
// literals inline, e.g. Dict({{"a", QvObj(1)}}).
QvDictionary Dict(std::initializer_list<std::pair<const std::string, QvObj>> entries) {
  return QvDictionary(entries);
}

// Each constructor must report a fixed type code from 0 through 12 and a size. Text, wide text and
// dictionary report 4 whatever their content, while a byte block reports its given length, 3 here.
TEST(QvObjTest, ConstructorsSetTypeAndSize) {
  const uint8_t bytes[] = {1, 2, 3};
  // The codes as numbers: they are part of the interface, not just distinct names.
  const struct {
    QvObj value;
    int32_t type;
    int32_t size;
  } cases[] = {
      {QvObj(), 0, 8},
      {QvObj(int32_t{-1}), 1, 4},
      {QvObj(uint32_t{1}), 2, 4},
      {QvObj(int64_t{1}), 3, 8},
      {QvObj(uint64_t{1}), 4, 8},
      {QvObj(1.5f), 5, 4},
      {QvObj(1.5), 6, 8},
      {QvObj("a long text, not its length"), 7, 4},
      {QvObj(QvRaw32{7}), 8, 4},
      {QvObj(true), 9, 1},
      {QvObj(Dict({{"a", QvObj(1)}})), 10, 4},
      {QvObj(L"wide"), 11, 4},
      {QvObj(bytes, 3), 12, 3},
  };
  // The type code is streamed on a size failure so the message names the failing case.
  for (const auto& c : cases) {
    EXPECT_EQ(c.type, c.value.GetType());
    EXPECT_EQ(c.size, c.value.GetSize()) << c.type;
  }
}

// Reading an absent name through operator[] stores a nil entry under it. The second and later
// reads find that entry, so count is 1 after three lookups, not 0 and not 3.
TEST(QvObjTest, LookupOfAbsentNameInsertsNil) {
  QvDictionary d;
  EXPECT_FALSE(d["missing"] != QvObjNil);
  EXPECT_TRUE(d["missing"] == QvObjNil);
  EXPECT_EQ(1u, d.count("missing"));
  EXPECT_EQ(OT_NIL, d["missing"].GetType());
}

// Zero, empty text, false, an empty dictionary and a zero-length block all differ from nil, so
// comparing against QvObjNil tells a missing value from a zero or empty one.
TEST(QvObjTest, EveryGivenValueIsUnequalToNil) {
  const uint8_t byte = 0;
  const QvObj given[] = {QvObj(0), QvObj(0u), QvObj(int64_t{0}), QvObj(0.0f), QvObj(0.0),
                         QvObj(""), QvObj(L""), QvObj(false), QvObj(QvRaw32{0}),
                         QvObj(QvDictionary()), QvObj(&byte, 0)};
  for (const QvObj& v : given) {
    EXPECT_TRUE(v != QvObjNil) << v.GetType();
    EXPECT_FALSE(v == QvObjNil) << v.GetType();
  }
}

// == and != are separate rules, not negations. Same-width integers are equal by value across
// signedness, while != also tells the kinds apart, so S32 5 and U32 5 are both equal and unequal.
TEST(QvObjTest, EqualityAndInequalityAreNotEachOthersNegation) {
  const QvObj s5(5), u5(5u), s64(int64_t{5}), u64(uint64_t{5});
  EXPECT_TRUE(s5 == u5);
  EXPECT_TRUE(s5 != u5);
  EXPECT_TRUE(s64 == u64);
  EXPECT_TRUE(s64 != u64);
  EXPECT_FALSE(s5 == s64);  // 32 and 64 bits never meet
  EXPECT_FALSE(s64 == s5);
  // 64-bit values compare all eight bytes.
  EXPECT_FALSE(QvObj(int64_t{5}) == QvObj(int64_t{5} + (int64_t{1} << 32)));

  // Equality is numeric for floating point, inequality byte-wise.
  const QvObj pz(0.0), nz(-0.0), nan(std::nan(""));
  // +0.0 and -0.0 are numerically equal but differ in the sign bit, so both == and != hold. NaN is
  // neither numerically equal to itself nor byte-wise different from itself.
  EXPECT_TRUE(pz == nz);
  EXPECT_TRUE(pz != nz);
  EXPECT_FALSE(nan == nan);
  EXPECT_FALSE(nan != nan);

  // Text compares by content, not by pointer: two separately built "abc" objects are equal.
  EXPECT_TRUE(QvObj("abc") == QvObj("abc"));
  EXPECT_FALSE(QvObj("abc") != QvObj("abc"));
  EXPECT_TRUE(QvObj("abc") != QvObj("abd"));
  EXPECT_TRUE(QvObj(L"x") == QvObj(L"x"));
  EXPECT_TRUE(QvObj(L"x") != QvObj(L"y"));
  EXPECT_TRUE(QvObj(QvRaw32{3}) == QvObj(QvRaw32{3}));
  EXPECT_TRUE(QvObj(true) == QvObj(true));
  EXPECT_TRUE(QvObj(true) != QvObj(false));
  // Two nils are equal and not unequal, which the nil checks above rely on.
  EXPECT_TRUE(QvObj() == QvObj());
  EXPECT_FALSE(QvObj() != QvObj());
}

// Byte blocks compare length as well as contents, so a 3-byte block and its own 2-byte prefix
// differ whichever side is on the left.
TEST(QvObjTest, ByteBlocksCompareSizeAndContents) {
  const uint8_t abc[] = {'a', 'b', 'c'}, abd[] = {'a', 'b', 'd'};
  EXPECT_TRUE(QvObj(abc, 3) == QvObj(abc, 3));
  EXPECT_FALSE(QvObj(abc, 3) != QvObj(abc, 3));
  EXPECT_TRUE(QvObj(abc, 3) != QvObj(abd, 3));
  EXPECT_TRUE(QvObj(abc, 3) != QvObj(abc, 2));
  EXPECT_FALSE(QvObj(abc, 3) == QvObj(abc, 2));
  // A shorter block that is a prefix of the longer one differs too.
  EXPECT_FALSE(QvObj(abc, 2) == QvObj(abc, 3));
  EXPECT_TRUE(QvObj(abc, 2) != QvObj(abc, 3));
}

// Dictionary comparison walks the right operand's names and looks each one up in the left with
// operator[]. Every name missing on the left is therefore inserted there as nil, so left gains "b"
// and grows to 2 entries. Equality is a mutating call here.
TEST(QvObjTest, DictionaryComparisonInsertsTheRightOperandsNames) {
  QvObj left(Dict({{"a", QvObj(1)}}));
  QvObj right(Dict({{"a", QvObj(1)}, {"b", QvObj(2)}}));
  EXPECT_FALSE(left == right);
  ASSERT_EQ(2u, left.GetDictionary()->size());
  EXPECT_EQ(OT_NIL, (*left.GetDictionary())["b"].GetType());

  QvObj small(Dict({{"a", QvObj(1)}}));
  QvObj big(Dict({{"a", QvObj(1)}, {"b", QvObj(2)}}));
  EXPECT_TRUE(big == small);  // names only the left holds are not looked at
  EXPECT_FALSE(big != small);
  // small is the right operand, so it keeps its single entry; only the left side ever grows.
  EXPECT_EQ(1u, small.GetDictionary()->size());

  QvObj other(Dict({{"x", QvObj(1)}}));
  QvObj empty{QvDictionary()};
  // "x" is added to the empty left side as nil, and nil against 1 makes the two dictionaries
  // unequal.
  EXPECT_TRUE(empty != other);
  EXPECT_EQ(1u, empty.GetDictionary()->count("x"));
}

// At top level QvObj(5) == QvObj(5u) holds, as shown above, so putting the same values inside
// dictionaries changes the outcome.
TEST(QvObjTest, DictionaryEntriesCompareStrictly) {
  QvObj a(Dict({{"n", QvObj(5)}}));
  QvObj b(Dict({{"n", QvObj(5u)}}));
  EXPECT_FALSE(a == b);  // entries are compared with inequality, which tells S32 from U32
  EXPECT_TRUE(a != b);
}

// Wider integers truncate to their low 32 bits: 4294967297 is 2^32 + 1 and yields 1. Doubles
// truncate toward zero, so -2.7 gives -2.
TEST(QvObjTest, IntegerConversions) {
  EXPECT_EQ(1, QvObj(int64_t{4294967297}).ToInt32());
  EXPECT_EQ(-2, QvObj(-2.7).ToInt32());
  EXPECT_EQ(3, QvObj(3.9f).ToInt32());
  EXPECT_EQ(1, QvObj(true).ToInt32());
  EXPECT_EQ(0, QvObj(false).ToInt32());
  // U32 4294967295 read as signed 32 bits is -1, and -1 read back as unsigned is 4294967295.
  EXPECT_EQ(-1, QvObj(4294967295u).ToInt32());
  EXPECT_EQ(4294967295u, QvObj(-1).ToUInt32());
  EXPECT_EQ(int64_t{-1}, QvObj(-1).ToInt64());
  EXPECT_EQ(uint64_t{0xFFFFFFFFFFFFFFFF}, QvObj(-1).ToUInt64());  // sign-extended
  EXPECT_EQ(uint64_t{4294967295}, QvObj(4294967295u).ToUInt64());
  EXPECT_EQ(int64_t{-3}, QvObj(-3.5).ToInt64());
  // 1e19 is above INT64_MAX (9223372036854775807) but below UINT64_MAX, so it is expected back
  // exactly.
  EXPECT_EQ(uint64_t{10000000000000000000u}, QvObj(1e19).ToUInt64());
  // Beyond every integer range: defined results, no undefined conversion.
  EXPECT_EQ(0, QvObj(std::nan("")).ToInt32());
  // Out-of-range doubles saturate to the nearest bound of the target type, while NaN gives 0.
  EXPECT_EQ(INT64_MAX, QvObj(1e300).ToInt64());
  EXPECT_EQ(INT64_MIN, QvObj(-1e300).ToInt64());
  EXPECT_EQ(UINT64_MAX, QvObj(1e300).ToUInt64());
}

// ToBool is true for any nonzero value, including NaN. It is false for -0.0, which equals zero. 1
// << 40 checks a 64-bit value whose low 32 bits are all zero.
TEST(QvObjTest, FloatingAndBoolConversions) {
  EXPECT_EQ(-1.0, QvObj(-1).ToDouble());
  EXPECT_EQ(4294967295.0, QvObj(4294967295u).ToDouble());
  EXPECT_EQ(1.0f, QvObj(true).ToFloat());
  EXPECT_EQ(0.0, QvObj(false).ToDouble());
  EXPECT_TRUE(QvObj(-2.5).ToBool());
  EXPECT_EQ(0.5f, QvObj(0.5).ToFloat());
  EXPECT_TRUE(QvObj(std::nanf("")).ToBool());
  EXPECT_FALSE(QvObj(0.0f).ToBool());
  EXPECT_FALSE(QvObj(-0.0).ToBool());
  EXPECT_TRUE(QvObj(int64_t{1} << 40).ToBool());
  EXPECT_FALSE(QvObj(0u).ToBool());
  EXPECT_TRUE(QvObj(true).ToBool());
}

// ParseBool accepts "true"/"false" in any case and otherwise reads the text as a number, giving
// true when nonzero. ToLong reads a leading integer after whitespace and stops at the first
// non-digit, so " -7x" gives -7. Non-numeric text gives 0, and overflow clamps to INT32_MAX.
TEST(QvObjTest, ParseBoolAndToLongReadText) {
  const struct {
    const char* text;
    bool parsed;
    int32_t number;
  } cases[] = {
      {"TRUE", true, 0}, {"False", false, 0}, {"12", true, 12}, {"abc", false, 0},
      {" -7x", true, -7}, {"0", false, 0}, {"99999999999", true, INT32_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.parsed, QvObj(c.text).ParseBool()) << c.text;
    EXPECT_EQ(c.number, QvObj(c.text).ToLong()) << c.text;
  }
  // ToLong on U32 4294967295 wraps to -1 like ToInt32; the INT32_MAX clamp applies only to text.
  EXPECT_EQ(-1, QvObj(4294967295u).ToLong());
  // ParseBool also accepts numeric kinds; 2.0 is nonzero and so true.
  EXPECT_TRUE(QvObj(2.0).ParseBool());
}

// Non-numeric kinds refuse numeric conversion, including the raw word even though it prints as a
// number. The call logs one LS_INFO record prefixed "NUM_EXCEPT: " and then throws
// NumBaseException carrying the bare message.
TEST(QvObjTest, TypeMismatchThrowsAfterLogLine) {
  const uint8_t byte = 1;
  const QvObj refused[] = {QvObj("5"), QvObj(QvRaw32{5}), QvObj(), QvObj(L"5"),
                           QvObj(QvDictionary()), QvObj(&byte, 1)};
  for (const QvObj& v : refused) {
    // A fresh capture for each value makes each iteration count only its own log record.
    talk_base::LogCapture capture;
    try {
      v.ToInt32();
      ADD_FAILURE() << "no exception for type " << v.GetType();
    } catch (const NumBaseException& e) {
      EXPECT_STREQ("QvObj type not match", e.what());
    }
    const auto records = capture.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(talk_base::LS_INFO, records[0].severity);
    EXPECT_EQ("NUM_EXCEPT: QvObj type not match", records[0].message);
  }
  // Typed getters throw the same exception when the stored kind differs, e.g. GetRaw32 on a U32.
  EXPECT_THROW(QvObj(1).GetString(), NumBaseException);
  EXPECT_THROW(QvObj("a").GetWString(), NumBaseException);
  EXPECT_THROW(QvObj(1).GetDictionary(), NumBaseException);
  EXPECT_THROW(QvObj(1u).GetRaw32(), NumBaseException);
  uint8_t* p = nullptr;
  EXPECT_THROW(QvObj("a").GetBytes(&p), NumBaseException);
  EXPECT_THROW(QvObj("1").ToBool(), NumBaseException);
  EXPECT_THROW(QvObj(QvRaw32{1}).ParseBool(), NumBaseException);
  EXPECT_THROW(QvObj().ToDouble(), NumBaseException);
}

// NumAssert formats printf-style into a bounded buffer, so 400 'x' followed by "=5" is cut to 259
// characters. A true condition neither throws nor logs, which leaves the capture with one record.
TEST(QvObjTest, NumThrowFormatsIntoBoundedBuffer) {
  talk_base::LogCapture capture;
  const std::string longText(400, 'x');
  try {
    QvObj::NumAssert(false, "%s=%d", longText.c_str(), 5);
    FAIL();
  } catch (const NumBaseException& e) {
    EXPECT_EQ(259u, std::strlen(e.what()));
  }
  EXPECT_NO_THROW(QvObj::NumAssert(true, "%s", "never"));
  EXPECT_EQ(1u, capture.Records().size());
}

// Floating kinds print like printf %g with six significant digits: 1234567 becomes 1.23457e+06,
// and 0.00001 switches to exponent form. Integers print in full. Wide text and dictionaries give
// an empty string, and nil gives "(nil)".
TEST(QvObjTest, NarrowTextForms) {
  const struct {
    QvObj value;
    const char* text;
  } cases[] = {
      {QvObj(true), "true"},
      {QvObj(false), "false"},
      {QvObj(), "(nil)"},
      {QvObj(1e20), "1e+20"},
      {QvObj(4294967295u), "4294967295"},
      {QvObj(-5), "-5"},
      {QvObj(int64_t{-9000000000}), "-9000000000"},
      {QvObj(uint64_t{18446744073709551615u}), "18446744073709551615"},
      {QvObj(0.1), "0.1"},
      {QvObj(1234567.0), "1.23457e+06"},
      {QvObj(0.0001), "0.0001"},
      {QvObj(0.00001), "1e-05"},
      {QvObj(3.14159265358979), "3.14159"},
      {QvObj(0.1f), "0.1"},
      {QvObj(QvRaw32{4294967295u}), "4294967295"},
      {QvObj("x<y"), "x<y"},
      {QvObj(L"wide"), ""},
      {QvObj(Dict({{"a", QvObj(1)}})), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.value.ToString()) << c.value.GetType();
  // AsString gives the same text as ToString for a bool.
  EXPECT_EQ("true", QvObj(true).AsString());
}

// ToString prints lowercase hex of only the 3 bytes the block was given, not the whole 4-byte
// array. ToWString instead prints the stored data address with %p.
TEST(QvObjTest, ByteBlockTextFormsDependOnlyOnTheBlock) {
  const uint8_t block[] = {0x00, 0xAB, 0x7F, 0xFF};
  const QvObj value(block, 3);
  EXPECT_EQ("00ab7f", value.ToString());
  uint8_t* data = nullptr;
  // GetBytes returns the length and points data at the stored block, which is needed here to build
  // the expected address.
  ASSERT_EQ(3, value.GetBytes(&data));
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(data));
  const std::wstring wide = value.ToWString();
  EXPECT_EQ(std::string(address), std::string(wide.begin(), wide.end()));
}

TEST(QvObjTest, WideTextForms) {
  // Narrow text is not decoded as UTF-8, so byte 0xE9 maps straight to U+00E9. Wide text passes
  // through unchanged, including the two code units on the next line.
  EXPECT_EQ(L"caf\u00e9", QvObj("caf\xe9").ToWString());  // each byte widened one to one
  EXPECT_EQ(L"\xd83d\xde00", QvObj(L"\xd83d\xde00").ToWString());
  EXPECT_EQ(L"1e+20", QvObj(1e20).ToWString());
  EXPECT_EQ(L"true", QvObj(true).ToWString());
  EXPECT_EQ(L"(nil)", QvObj().ToWString());
  EXPECT_EQ(L"4294967295", QvObj(4294967295u).ToWString());
  EXPECT_EQ(L"", QvObj(QvDictionary()).ToWString());
}

// Assigning a shorter block must replace the old 10-byte storage; the contents check proves the
// new 3 bytes are read, not leftovers.
TEST(QvObjTest, AssignmentReplacesStorage) {
  const uint8_t ten[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  const uint8_t three[3] = {1, 2, 3};
  QvObj v(ten, 10);
  v = QvObj(three, 3);
  uint8_t* data = nullptr;
  ASSERT_EQ(3, v.GetBytes(&data));
  EXPECT_EQ(0, std::memcmp(three, data, 3));

  v = QvObj("text");
  EXPECT_STREQ("text", v.GetString());
  QvObj& same = v;
  v = same;  // self-assignment keeps the value
  EXPECT_STREQ("text", v.GetString());
  v = QvObj(7);
  EXPECT_EQ(7, v.ToInt32());
}

// The right operand lives inside v's own dictionary, so assignment has to take its value before
// releasing v's old storage, or "inner" would be read after being destroyed.
TEST(QvObjTest, AssigningAValueFromInsideItsOwnDictionary) {
  QvObj v(Dict({{"inner", QvObj(Dict({{"x", QvObj("deep")}}))}}));
  v = (*v.GetDictionary())["inner"];
  EXPECT_STREQ("deep", (*v.GetDictionary())["x"].GetString());
}

// Copy construction duplicates nested dictionaries and text: writes through copy leave source
// untouched, and the distinct pointers show new storage. Building from a QvDictionary copies it
// too, so later writes to d do not reach fromDict.
TEST(QvObjTest, CopiesAreDeep) {
  QvObj source(Dict({{"s", QvObj("one")}, {"d", QvObj(Dict({{"n", QvObj(1)}}))}}));
  QvObj copy(source);
  (*copy.GetDictionary())["s"] = QvObj("two");
  (*(*copy.GetDictionary())["d"].GetDictionary())["n"] = QvObj(2);
  EXPECT_STREQ("one", (*source.GetDictionary())["s"].GetString());
  EXPECT_EQ(1, (*(*source.GetDictionary())["d"].GetDictionary())["n"].ToInt32());
  EXPECT_NE(source.GetDictionary(), copy.GetDictionary());

  QvObj text("abc");
  QvObj textCopy = text;
  EXPECT_NE(text.GetString(), textCopy.GetString());
  EXPECT_STREQ("abc", textCopy.GetString());

  QvDictionary d = Dict({{"k", QvObj(L"w")}});
  QvObj fromDict(d);
  d["k"] = QvObj(1);
  EXPECT_STREQ(L"w", (*fromDict.GetDictionary())["k"].GetWString());
}

// Merge overwrites scalar entries with the argument's value and adds names only the argument has.
// It recurses when both sides hold dictionaries under one name, so "d" ends with x from a and y
// from b.
TEST(QvObjTest, MergeCombinesDictionariesRecursively) {
  QvObj a(Dict({{"a", QvObj(1)}, {"d", QvObj(Dict({{"x", QvObj(1)}}))}}));
  const QvObj b(Dict({{"a", QvObj(2)}, {"c", QvObj(3)}, {"d", QvObj(Dict({{"y", QvObj(2)}}))}}));
  a.Merge(b);
  QvDictionary& merged = *a.GetDictionary();
  ASSERT_EQ(3u, merged.size());
  EXPECT_EQ(2, merged["a"].ToInt32());
  EXPECT_EQ(3, merged["c"].ToInt32());
  QvDictionary& d = *merged["d"].GetDictionary();
  ASSERT_EQ(2u, d.size());
  EXPECT_EQ(1, d["x"].ToInt32());
  EXPECT_EQ(2, d["y"].ToInt32());

  // A non-dictionary target is replaced wholesale by the argument, even by a value of another
  // kind.
  QvObj scalar(1);
  scalar.Merge(QvObj("replaced"));
  EXPECT_STREQ("replaced", scalar.GetString());
}

// operator< orders by type code first, so S32 5 sorts before U32 1; within one kind it compares
// stored bytes, and text by content.
TEST(QvObjTest, OrderingByTypeThenBytes) {
  EXPECT_TRUE(QvObj(5) < QvObj(1u));  // type code first
  EXPECT_TRUE(QvObj("abc") < QvObj("abd"));
  EXPECT_TRUE(QvObj(L"a") < QvObj(L"b"));
  // Little-endian bytes: 256 (00 01 ..) sorts before 1 (01 00 ..).
  EXPECT_TRUE(QvObj(256) < QvObj(1));
  EXPECT_FALSE(QvObj(1) < QvObj(1));
}

// QvObjNil is a shared nil object with type code 0 and size 8, the same as a default-constructed
// QvObj.
TEST(QvObjTest, NilIsAProcessWideConstant) {
  EXPECT_EQ(OT_NIL, QvObjNil.GetType());
  EXPECT_EQ(8, QvObjNil.GetSize());
  EXPECT_EQ("(nil)", QvObjNil.ToString());
}

}  // namespace
