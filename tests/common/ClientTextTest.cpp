/*
 * Checks that ClientText writes control characters, backslashes and bytes above 0x7E as C-style
 * escapes, and cuts any text longer than the limit, adding the full byte count. The last check
 * relies on the suffix for a 1 MiB input, "...(1048576 bytes)", being 18 characters.
 */
#include "common/ClientText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string text;
  size_t limit;
  std::string logged;
};

TEST(ClientTextTest, EscapesControlCharactersAndCapsTheLength) {
  const Case cases[] = {
      {"10.0.0.1", 256, "10.0.0.1"},
      {"", 256, ""},
      {"a\nb\r\tc", 256, "a\\nb\\r\\tc"},
      {"back\\slash", 256, "back\\\\slash"},
      {std::string("nul\0del\x7f", 8), 256, "nul\\x00del\\x7F"},
      {"\xC3\xA9", 256, "\\xC3\\xA9"},
      {"abcdef", 4, "abcd...(6 bytes)"},
      {"abcd", 4, "abcd"},
      {"\n\n\n", 2, "\\n\\n...(3 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    EXPECT_EQ(c.logged, ClientText(c.text, c.limit));
  }
  // The default cap: a few hundred characters of a megabyte.
  EXPECT_EQ(kClientTextLogLimit + 18, ClientText(std::string(1 << 20, 'x')).size());
}

}  // namespace
