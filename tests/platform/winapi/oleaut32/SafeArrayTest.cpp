// SAFEARRAY and the VARIANT cases that carry one.
#include <windows.h>
#include <objbase.h>

#include "ApiTest.h"

#include <gtest/gtest.h>

#include "CountedUnknown.h"

namespace {

TEST(SafeArrayTest, TextVectorOwnsCopiesOfItsElements) {
  SAFEARRAY* list = SafeArrayCreateVector(VT_BSTR, 1, 2);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(SafeArrayGetDim(list), 1u);
  LONG lower = 0, upper = 0;
  EXPECT_EQ(SafeArrayGetLBound(list, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(list, 1, &upper), S_OK);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 2);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(list, &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);

  BSTR text = SysAllocString(L"first");
  LONG index = 1;
  ASSERT_EQ(SafeArrayPutElement(list, &index, text), S_OK);
  SysFreeString(text);  // the array holds its own copy
  index = 2;
  ASSERT_EQ(SafeArrayPutElement(list, &index, nullptr), S_OK);

  BSTR out = nullptr;
  index = 1;
  ASSERT_EQ(SafeArrayGetElement(list, &index, &out), S_OK);
  EXPECT_STREQ(out, L"first");
  SysFreeString(out);
  index = 2;
  ASSERT_EQ(SafeArrayGetElement(list, &index, &out), S_OK);
  if (!api_test::WineDeparts("Wine copies a null text element out as an empty string")) {
    EXPECT_EQ(out, nullptr);
  }
  SysFreeString(out);

  // Replacing an element frees the old one (the sanitizer run sees a leak otherwise).
  text = SysAllocString(L"second");
  ASSERT_EQ(SafeArrayPutElement(list, &index, text), S_OK);
  SysFreeString(text);
  EXPECT_EQ(SafeArrayDestroy(list), S_OK);
}

TEST(SafeArrayTest, BadIndexesAndArguments) {
  SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 0, 3);
  ASSERT_NE(numbers, nullptr);
  LONG value = 5;
  for (LONG index : {-1L, 3L, 100L}) {
    LONG i = static_cast<LONG>(index);
    EXPECT_EQ(SafeArrayPutElement(numbers, &i, &value), DISP_E_BADINDEX) << index;
    EXPECT_EQ(SafeArrayGetElement(numbers, &i, &value), DISP_E_BADINDEX) << index;
  }
  LONG i = 0;
  if (api_test::WineDeparts("Wine reads through a null element pointer instead of refusing it"))
    GTEST_SKIP();
  EXPECT_EQ(SafeArrayPutElement(numbers, &i, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayPutElement(nullptr, &i, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(numbers, nullptr, &value), E_INVALIDARG);
  LONG bound = 0;
  EXPECT_EQ(SafeArrayGetLBound(numbers, 0, &bound), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(numbers, 2, &bound), DISP_E_BADINDEX);

  EXPECT_EQ(SafeArrayLock(numbers), S_OK);
  EXPECT_EQ(SafeArrayDestroy(numbers), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnlock(numbers), S_OK);
  EXPECT_EQ(SafeArrayUnlock(numbers), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(numbers), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);

  // Types an array cannot hold, no dimensions, and sizes past the address space.
  SAFEARRAYBOUND huge[] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
  EXPECT_EQ(SafeArrayCreateVector(VT_NULL, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, huge), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 3, huge), nullptr);
}

TEST(SafeArrayTest, TwoDimensionsKeepTheirOwnBounds) {
  SAFEARRAYBOUND bounds[] = {{2, 10}, {3, -1}};  // first dimension 10..11, second -1..1
  SAFEARRAY* grid = SafeArrayCreate(VT_I2, 2, bounds);
  ASSERT_NE(grid, nullptr);
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(grid, 1, &lower);
  SafeArrayGetUBound(grid, 1, &upper);
  EXPECT_EQ(lower, 10);
  EXPECT_EQ(upper, 11);
  SafeArrayGetLBound(grid, 2, &lower);
  SafeArrayGetUBound(grid, 2, &upper);
  EXPECT_EQ(lower, -1);
  EXPECT_EQ(upper, 1);
  if (api_test::WineDeparts("Wine pairs the first index with the left-most dimension; the "
                            "documentation pairs it with the right-most"))
    GTEST_SKIP();
  // Every cell holds what was put there.
  for (LONG a = -1; a <= 1; ++a) {
    for (LONG b = 10; b <= 11; ++b) {
      LONG at[] = {a, b};
      SHORT value = static_cast<SHORT>(a * 100 + b);
      ASSERT_EQ(SafeArrayPutElement(grid, at, &value), S_OK);
    }
  }
  for (LONG a = -1; a <= 1; ++a) {
    for (LONG b = 10; b <= 11; ++b) {
      LONG at[] = {a, b};
      SHORT value = 0;
      ASSERT_EQ(SafeArrayGetElement(grid, at, &value), S_OK);
      EXPECT_EQ(value, a * 100 + b);
    }
  }
  EXPECT_EQ(SafeArrayDestroy(grid), S_OK);
}

TEST(SafeArrayTest, InterfaceElementsAreReferenced) {
  test_support::CountedUnknown object;
  SAFEARRAY* list = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
  LONG i = 0;
  ASSERT_EQ(SafeArrayPutElement(list, &i, &object), S_OK);
  EXPECT_EQ(object.references, 2u);
  IUnknown* out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(list, &i, &out), S_OK);
  EXPECT_EQ(out, &object);
  EXPECT_EQ(object.references, 3u);
  out->Release();
  EXPECT_EQ(SafeArrayDestroy(list), S_OK);
  EXPECT_EQ(object.references, 1u);
}

TEST(VariantTest, ArraysAreCopiedDeepAndClearedWithTheirElements) {
  VARIANT original;
  VariantInit(&original);
  original.vt = VT_ARRAY | VT_BSTR;
  original.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
  BSTR text = SysAllocString(L"10.0.0.1");
  LONG i = 0;
  SafeArrayPutElement(original.parray, &i, text);
  SysFreeString(text);

  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &original), S_OK);
  EXPECT_EQ(copy.vt, VT_ARRAY | VT_BSTR);
  EXPECT_NE(copy.parray, original.parray);
  EXPECT_EQ(VariantClear(&original), S_OK);
  EXPECT_EQ(original.vt, VT_EMPTY);

  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(copy.parray, &i, &out), S_OK);
  EXPECT_STREQ(out, L"10.0.0.1");
  SysFreeString(out);

  // A copy over a value frees what the target held.
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 3;
  ASSERT_EQ(VariantCopy(&copy, &number), S_OK);
  EXPECT_EQ(copy.vt, VT_I4);
  EXPECT_EQ(copy.lVal, 3);

  VARIANT odd;
  VariantInit(&odd);
  odd.vt = 0x7ff;
  EXPECT_EQ(VariantCopy(&copy, &odd), DISP_E_BADVARTYPE);
  EXPECT_EQ(copy.vt, VT_I4);  // untouched
}

}  // namespace
