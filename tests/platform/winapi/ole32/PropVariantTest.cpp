// PROPVARIANT values own their texts: PropVariantCopy duplicates, PropVariantClear frees.
#include <windows.h>

#include <objbase.h>
#include <propidl.h>

#include <gtest/gtest.h>

namespace {

TEST(PropVariantTest, PropVariantOwnsItsText) {
  PROPVARIANT value;
  PropVariantInit(&value);
  EXPECT_EQ(value.vt, VT_EMPTY);
  value.vt = VT_LPWSTR;
  // The buffer comes from CoTaskMemAlloc because PropVariantClear frees pwszVal with the COM task
  // allocator; only two of its four characters are written, "a" and its terminator.
  value.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(4 * sizeof(WCHAR)));
  value.pwszVal[0] = L'a';
  value.pwszVal[1] = 0;
  PROPVARIANT copy;
  ASSERT_EQ(PropVariantCopy(&copy, &value), S_OK);
  // A different pointer proves the copy duplicated the text rather than sharing it.
  EXPECT_NE(copy.pwszVal, value.pwszVal);
  EXPECT_EQ(std::wstring(copy.pwszVal), L"a");
  // Clearing frees the text and resets the value, so the pointer reads null afterwards.
  EXPECT_EQ(PropVariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
  EXPECT_EQ(value.pwszVal, nullptr);
  EXPECT_EQ(PropVariantClear(&copy), S_OK);
}

}  // namespace
