// Bounded text: StringCchCopyW and StringCchPrintfA cut and report, wcstombs_s converts
// through the C locale.
#include <windows.h>

#include <stdlib.h>
#include <strsafe.h>

#include "ApiTest.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(BoundedTextTest, StringCchCopyCutsAndReports) {
  WCHAR buffer[6];
  // Five characters and the terminator exactly fill six WCHARs.
  EXPECT_EQ(StringCchCopyW(buffer, 6, L"abcde"), S_OK);
  EXPECT_EQ(std::wstring(buffer), L"abcde");
  // Six characters need seven slots, so the copy is cut to five, still terminated, and the cut is
  // reported rather than hidden.
  EXPECT_EQ(StringCchCopyW(buffer, 6, L"abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::wstring(buffer), L"abcde");
  // A count of zero is refused, because not even a terminator would fit.
  EXPECT_EQ(StringCchCopyW(buffer, 0, L"a"), STRSAFE_E_INVALID_PARAMETER);
  char text[8];
  // Eight bytes hold seven characters and the terminator, so the formatted text stops after "VAUD
  // fo".
  EXPECT_EQ(StringCchPrintfA(text, sizeof text, "VAUD found %d endpoints", 2), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(text, "VAUD fo");
}

TEST(BoundedTextTest, WideToNarrowThroughTheCLocale) {
  char narrow[16];
  size_t converted = 0;
  EXPECT_EQ(wcstombs_s(&converted, narrow, sizeof narrow, L"@device:pnp", _TRUNCATE), 0);
  EXPECT_STREQ(narrow, "@device:pnp");
  // The count includes the terminator: 11 characters plus 1.
  EXPECT_EQ(converted, 12u);
  // With 4 bytes and _TRUNCATE, three characters and the terminator are written, converted is 4,
  // and the result is STRUNCATE instead of an error.
  EXPECT_EQ(wcstombs_s(&converted, narrow, 4, L"abcdef", _TRUNCATE), STRUNCATE);
  EXPECT_STREQ(narrow, "abc");
  EXPECT_EQ(converted, 4u);
  // An explicit count of 6 that cannot fit in 4 bytes fails with ERANGE and leaves the buffer
  // empty instead of cut.
  EXPECT_EQ(wcstombs_s(&converted, narrow, 4, L"abcdef", 6), ERANGE);
  EXPECT_STREQ(narrow, "");
  // A count below the source length converts only that many characters.
  EXPECT_EQ(wcstombs_s(&converted, narrow, sizeof narrow, L"abcdef", 2), 0);
  EXPECT_STREQ(narrow, "ab");
  EXPECT_EQ(wcstombs_s(&converted, narrow, sizeof narrow, nullptr, _TRUNCATE), EINVAL);
  if (api_test::CRuntimeDiffers("msvcrt.dll's \"C\" locale converts characters up to U+00FF as one byte "
                                "each; ucrtbase's is ASCII"))
    GTEST_SKIP();
  EXPECT_EQ(wcstombs_s(&converted, narrow, sizeof narrow, L"caf\x00e9", _TRUNCATE), EILSEQ);  // "C" locale is ASCII
}

}  // namespace
