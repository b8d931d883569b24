// BSTR and VARIANT.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include "CountedUnknown.h"

namespace {

TEST(BstrTest, LengthPrefixedStorage) {
  BSTR text = SysAllocString(L"abc");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 3u);
  // The byte length counts characters times the WCHAR size without the terminator: 3 characters
  // give 6 bytes.
  EXPECT_EQ(SysStringByteLen(text), 3 * sizeof(WCHAR));
  EXPECT_EQ(text[3], L'\0');
  EXPECT_STREQ(text, L"abc");
  SysFreeString(text);

  const WCHAR withNull[] = {L'a', L'\0', L'b'};
  // A counted allocation keeps the embedded null, so the length stays 3 and the 'b' after it
  // survives, followed by an added terminator at index 3.
  BSTR counted = SysAllocStringLen(withNull, 3);
  EXPECT_EQ(SysStringLen(counted), 3u);
  EXPECT_EQ(counted[2], L'b');
  EXPECT_EQ(counted[3], L'\0');
  SysFreeString(counted);

  // With a null source the 4 characters are left zero, and the terminator makes index 4 zero as
  // well, so the loop checks five characters.
  BSTR blank = SysAllocStringLen(NULL, 4);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringLen(blank), 4u);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(blank[i], L'\0');
  SysFreeString(blank);

  BSTR empty = SysAllocString(L"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
}

TEST(BstrTest, NullStrings) {
  // A null source yields no string, and a null BSTR reads as length 0; freeing it returns without
  // effect.
  EXPECT_EQ(SysAllocString(NULL), nullptr);
  EXPECT_EQ(SysStringLen(NULL), 0u);
  EXPECT_EQ(SysStringByteLen(NULL), 0u);
  SysFreeString(NULL);
}

using Counted = test_support::CountedUnknown;

TEST(VariantTest, ClearFreesWhatTheVariantOwns) {
  VARIANT value;
  // The type is set before VariantInit so the check below proves that VariantInit overwrites it.
  value.vt = VT_I4;
  VariantInit(&value);
  EXPECT_EQ(value.vt, VT_EMPTY);

  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(L"owned");  // a leak here fails the sanitizer run
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);

  Counted object;
  // Starting at 2, the clear's single Release leaves 1, showing that VariantClear releases the
  // interface it holds.
  object.references = 2;
  value.vt = VT_UNKNOWN;
  value.punkVal = &object;
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(object.references, 1u);

  // A reference to someone else's value frees nothing.
  BSTR kept = SysAllocString(L"kept");
  value.vt = VT_BYREF | VT_BSTR;
  value.pbstrVal = &kept;
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
  EXPECT_STREQ(kept, L"kept");
  SysFreeString(kept);

  value.vt = VT_I4;
  value.lVal = 7;
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);

  // A type VariantClear does not recognise is refused with DISP_E_BADVARTYPE.
  value.vt = 0x7ff;
  EXPECT_EQ(VariantClear(&value), DISP_E_BADVARTYPE);
}

}  // namespace
