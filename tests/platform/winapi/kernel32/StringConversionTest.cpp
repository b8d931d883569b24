// MultiByteToWideChar and WideCharToMultiByte: UTF-16 units in WCHARs, sizes, flags and
// the handling of ill-formed input.
#include <windows.h>

#include "ApiTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first call, with no buffer and size 0, returns the number of units needed. The second call
// fills exactly that many. Because the length is explicit, no terminator is counted or stored. If
// the first call returns 0 (empty or refused input), the second call is skipped and the result is
// empty.
std::wstring Wide(const std::string& text, DWORD flags = 0, UINT page = CP_UTF8) {
  int size = MultiByteToWideChar(page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  if (size) MultiByteToWideChar(page, flags, text.data(), static_cast<int>(text.size()), &out[0], size);
  return out;
}

TEST(StringConversionTest, Utf8BecomesUtf16UnitsWithSurrogatesKeptApart) {
  // The four bytes of U+1F600 become the two units D83D and DE00, so four bytes of input yield two
  // WCHARs and the string has size 4.
  std::wstring wide = Wide("A\xC3\xA9\xF0\x9F\x98\x80");  // A, é, U+1F600
  ASSERT_EQ(wide.size(), 4u);
  EXPECT_EQ(wide[1], 0xE9);
  EXPECT_EQ(wide[2], 0xD83D);
  EXPECT_EQ(wide[3], 0xDE00);
  EXPECT_EQ(Wide("x", 0, CP_ACP), L"x");
}

TEST(StringConversionTest, MinusOneCountsTheTerminator) {
  // A length of -1 reads up to the NUL and counts it, so "abc" gives 4 units.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
  wchar_t buffer[4];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, buffer, 4), 4);
  EXPECT_STREQ(buffer, L"abc");
  // U+00E9 takes two UTF-8 bytes, and the terminator makes 3.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", -1, nullptr, 0, nullptr, nullptr), 3);
}

TEST(StringConversionTest, BuffersThatAreTooSmallFailAndWriteNothingPastThem) {
  wchar_t small[2] = {L'#', L'#'};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char bytes[2];
  // U+00E9 needs 2 bytes but only 1 is offered.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", 1, bytes, 1, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(StringConversionTest, IllFormedInputIsReplacedOrRefusedOnRequest) {
  // 0xFF cannot appear in UTF-8. It becomes U+FFFD and the conversion carries on with b.
  EXPECT_EQ(Wide("a\xFF" "b"), L"a\xFFFD" L"b");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

  // 0xD800 is a high surrogate with no low surrogate after it.
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), 0};
  char out[16];
  int size = WideCharToMultiByte(CP_UTF8, 0, lone, -1, out, sizeof out, nullptr, nullptr);
  // Without the flag, the lone surrogate becomes EF BF BD, the UTF-8 form of U+FFFD. The -1 length
  // adds the terminator, so size is 5.
  EXPECT_EQ(std::string(out, static_cast<size_t>(size)), std::string("a\xEF\xBF\xBD", 4) + '\0');
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, out, sizeof out, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  BOOL used = FALSE;
  // The lone surrogate has no form in CP_ACP, so the given "?" takes its place and used is set.
  // The length of 2 means no terminator.
  size = WideCharToMultiByte(CP_ACP, 0, lone, 2, out, sizeof out, "?", &used);
  EXPECT_EQ(std::string(out, static_cast<size_t>(size)), "a?");
  EXPECT_TRUE(used);
}

constexpr const char* kWineTakesFlags =
    "Wine's conversions take the flags and arguments that Windows refuses for UTF-8";

TEST(StringConversionTest, ArgumentsWindowsRefuses) {
  // These are static so the capture-free lambdas below can reach them. Only a lambda without
  // captures converts to int (*)().
  static char out[8];
  static wchar_t wide[8];
  static BOOL used;
  struct Case {
    const char* what;
    int (*call)();
    DWORD error;
    const char* wine_departs = nullptr;  // why Wine answers otherwise than Windows
  } cases[] = {
      {"zero length", [] { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 8); }, ERROR_INVALID_PARAMETER},
      {"legacy flag for UTF-8", [] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 8); },
       ERROR_INVALID_FLAGS, kWineTakesFlags},
      {"unknown code page", [] { return MultiByteToWideChar(1200, 0, "a", 1, wide, 8); }, ERROR_INVALID_PARAMETER},
      {"default char flag for UTF-8",
       [] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, out, 8, nullptr, &used); }, ERROR_INVALID_PARAMETER,
       kWineTakesFlags},
      {"best fit for UTF-8",
       [] { return WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, L"a", 1, out, 8, nullptr, nullptr); },
       ERROR_INVALID_FLAGS, kWineTakesFlags},
      {"no input", [] { return WideCharToMultiByte(CP_UTF8, 0, nullptr, 1, out, 8, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
  };
  // check sets the last error to 0 first, so a code left by an earlier call cannot pass. Cases
  // that carry a reason in wine_departs go through api_test::WineDeparts with that reason.
  for (const Case& test : cases) {
    auto check = [&] {
      SetLastError(0);
      EXPECT_EQ(test.call(), 0) << test.what;
      EXPECT_EQ(GetLastError(), test.error) << test.what;
    };
    if (test.wine_departs) {
      api_test::WineDeparts(test.wine_departs, check);
    } else {
      check();
    }
  }
}

}  // namespace
