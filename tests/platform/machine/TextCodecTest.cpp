// UTF-8 and UTF-16 conversions, with the replacement of ill-formed input.
#include <machine/TextCodec.h>

#include <gtest/gtest.h>

namespace {

using machine::TextCodec;

TEST(TextCodecTest, DecodesUtf8IntoUtf16UnitsWithSurrogatePairs) {
  bool invalid = true;
  EXPECT_EQ(TextCodec::Utf8ToUtf16("a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", &invalid), u"a\u00FC\u20AC\U0001F600");
  EXPECT_FALSE(invalid);
}

TEST(TextCodecTest, ReplacesEachIllFormedSubpart) {
  struct Case {
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xE2\x82", u"\uFFFD"},                // truncated at the end
      {"\xE2\x82x", u"\uFFFDx"},              // truncated before an ASCII byte
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xFF", u"\uFFFD"},
  };
  for (const Case& test : cases) {
    bool invalid = false;
    EXPECT_EQ(TextCodec::Utf8ToUtf16(test.bytes, &invalid), test.units);
    EXPECT_TRUE(invalid);
  }
}

TEST(TextCodecTest, LoneSurrogatesBecomeReplacementCharacters) {
  bool invalid = false;
  std::u16string units = {u'a', 0xD800, u'b', 0xDC00};
  EXPECT_EQ(TextCodec::Utf16ToUtf8(units, &invalid), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_TRUE(invalid);
}

}  // namespace
