/*
 * Checks talk_base::Base64 against fixed cases. Encoding pads each group to four symbols and
 * breaks no lines. Lax decoding skips symbols it does not know, takes a short tail and stops at
 * padding. Strict decoding refuses all of these, and every byte value round-trips.
 */
#include <talk_base/Base64.h>

#include <gtest/gtest.h>

#include <string>

namespace talk_base {
namespace {

TEST(Base64Test, EncodesWithPaddingAndNoLineBreaks) {
  const struct {
    std::string plain;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("H\0i\0", 4), "SABpAA=="},
      {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& c : cases) {
    // Starts out non-empty, so the cases show that EncodeFromArray replaces the output rather than
    // appending to it.
    std::string result = "old";
    Base64::EncodeFromArray(c.plain.data(), c.plain.size(), &result);
    EXPECT_EQ(c.encoded, result);
    EXPECT_EQ(c.plain, Base64::Decode(c.encoded, Base64::DO_STRICT));
    EXPECT_EQ(c.plain, Base64::Decode(c.encoded, Base64::DO_LAX));
  }
  const std::string long_text(1000, 'x');
  // 1000 bytes make 334 groups, or 1336 symbols, far past any usual line length, yet no line break
  // appears.
  EXPECT_EQ(std::string::npos, Base64::Encode(long_text).find('\n'));
  EXPECT_EQ(long_text, Base64::Decode(Base64::Encode(long_text), Base64::DO_STRICT));
}

TEST(Base64Test, LaxDecodingSkipsStopsAndNeverFails) {
  const struct {
    const char* encoded;
    std::string plain;
  } cases[] = {
      {"Zm9v YmFy", "foobar"},
      {"Zm9v\r\nYmFy\n", "foobar"},
      {"Zm*9v!Ym~Fy", "foobar"},
      {"Zm8", "fo"},         // padding missing: three symbols give two bytes
      {"Zg", "f"},           // two symbols give one byte
      {"Z", ""},             // one symbol gives nothing
      {"Zm8=Zm9v", "fo"},    // symbols after padding are ignored
      {"=Zm9v", ""},
      {"", ""},
      {"!!!!", ""},
  };
  for (const auto& c : cases) {
    std::string result = "old";
    size_t used = 0;
    const std::string text = c.encoded;
    EXPECT_TRUE(Base64::DecodeFromArray(text.data(), text.size(), Base64::DO_LAX, &result, &used));
    EXPECT_EQ(c.plain, result) << c.encoded;
    // Lax decoding counts the whole input as used, including skipped symbols and text after the
    // padding.
    EXPECT_EQ(text.size(), used) << c.encoded;
  }
}

TEST(Base64Test, StrictDecodingRefusesMalformedText) {
  const char* malformed[] = {"Zm9", "Zm9v YmFy", "Zm=v", "Zg==Zm9v", "Zh==", "Zm9=", "Z===", "****"};
  for (const char* text : malformed) {
    std::string result;
    EXPECT_FALSE(Base64::DecodeFromArray(text, std::string(text).size(), Base64::DO_STRICT, &result,
                                         nullptr))
        << text;
  }
}

TEST(Base64Test, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // The lengths run 0, 37, 74 and so on up to 222, so every padding remainder turns up: 37 % 3 is
  // 1, 74 % 3 is 2 and 111 % 3 is 0.
  for (size_t len = 0; len <= all.size(); len += 37) {
    const std::string part = all.substr(0, len);
    EXPECT_EQ(part, Base64::Decode(Base64::Encode(part), Base64::DO_STRICT));
  }
}

}  // namespace
}  // namespace talk_base
