// SAFEARRAY and the VARIANT cases that carry one.
#include <windows.h>
#include <objbase.h>

#include "ApiTest.h"

#include <gtest/gtest.h>

#include <vector>

#include "CountedUnknown.h"

namespace {

TEST(SafeArrayTest, TextVectorOwnsCopiesOfItsElements) {
  // A vector of 2 elements starting at index 1 spans indexes 1 to 2 in its single dimension.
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
  // A null BSTR is a valid element value and is stored as such.
  ASSERT_EQ(SafeArrayPutElement(list, &index, nullptr), S_OK);

  BSTR out = nullptr;
  index = 1;
  ASSERT_EQ(SafeArrayGetElement(list, &index, &out), S_OK);
  EXPECT_STREQ(out, L"first");
  SysFreeString(out);
  index = 2;
  ASSERT_EQ(SafeArrayGetElement(list, &index, &out), S_OK);
  // The check for a null result runs only where the behaviour matches Windows; the string is freed
  // in either case.
  api_test::WineDeparts("Wine copies a null text element out as an empty string",
                        [&] { EXPECT_EQ(out, nullptr); });
  SysFreeString(out);

  // Replacing an element frees the old one (the sanitizer run sees a leak otherwise).
  text = SysAllocString(L"second");
  // Index is still 2, so this replaces the element read above.
  ASSERT_EQ(SafeArrayPutElement(list, &index, text), S_OK);
  SysFreeString(text);
  EXPECT_EQ(SafeArrayDestroy(list), S_OK);
}

TEST(SafeArrayTest, BadIndexesAndArguments) {
  // Three elements from index 0 give valid indexes 0 to 2, so -1, 3 and 100 all fall outside.
  SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 0, 3);
  ASSERT_NE(numbers, nullptr);
  LONG value = 5;
  for (LONG index : {-1L, 3L, 100L}) {
    // The API takes the index through a pointer, so each value is copied into a variable the call
    // can point at.
    LONG i = static_cast<LONG>(index);
    EXPECT_EQ(SafeArrayPutElement(numbers, &i, &value), DISP_E_BADINDEX) << index;
    EXPECT_EQ(SafeArrayGetElement(numbers, &i, &value), DISP_E_BADINDEX) << index;
  }
  LONG first = 0;
  EXPECT_EQ(SafeArrayPutElement(nullptr, &first, &value), E_INVALIDARG);
  LONG bound = 0;
  // Dimensions are counted from 1 and this array has only one, so both 0 and 2 are rejected.
  EXPECT_EQ(SafeArrayGetLBound(numbers, 0, &bound), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(numbers, 2, &bound), DISP_E_BADINDEX);

  // While the array is locked it cannot be destroyed; a single lock is matched by a single unlock,
  // and the second unlock finds no lock and returns E_UNEXPECTED.
  EXPECT_EQ(SafeArrayLock(numbers), S_OK);
  EXPECT_EQ(SafeArrayDestroy(numbers), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnlock(numbers), S_OK);
  EXPECT_EQ(SafeArrayUnlock(numbers), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(numbers), S_OK);
  // Destroying a null array succeeds and does nothing.
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);

  // Types an array cannot hold, no dimensions, and sizes past the address space.
  // 2^64 elements, and 2^60 elements of 16 bytes: counts whose product wraps around to none.
  SAFEARRAYBOUND huge[] = {{0x10000u, 0}, {0x10000u, 0}, {0x10000u, 0}, {0x10000u, 0}};
  SAFEARRAYBOUND wide[] = {{0x10000u, 0}, {0x10000u, 0}, {0x10000u, 0}, {0x1000u, 0}};
  // VT_NULL is not an element type an array can hold.
  EXPECT_EQ(SafeArrayCreateVector(VT_NULL, 0, 1), nullptr);
  // Four dimensions of 0x10000 elements each make 2^64 elements, which wraps around to zero.
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, huge), nullptr);
  api_test::WineDeparts("Wine's SafeArrayCreate lets the size of the elements wrap around", [&] {
    // Left alone where they are made: destroying such arrays faults.
    EXPECT_EQ(SafeArrayCreate(VT_I1, 4, huge), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 4, wide), nullptr);
  });

  // The remaining checks run only where null pointers are refused with an error instead of
  // faulting; otherwise the test stops here.
  if (api_test::LayerRefusesWhereWindowsFaults("Windows, too, reads through a null element or index pointer, "
                                               "which faults; the layer refuses it"))
    GTEST_SKIP();
  // The array destroyed above is recreated so the null-pointer checks have a valid array to work
  // on.
  numbers = SafeArrayCreateVector(VT_I4, 0, 3);
  LONG i = 0;
  EXPECT_EQ(SafeArrayPutElement(numbers, &i, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(numbers, nullptr, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(numbers), S_OK);
}

TEST(SafeArrayTest, TwoDimensionsKeepTheirOwnBounds) {
  // Each bound is {count, lower}: 2 elements from 10 span 10 to 11, and 3 elements from -1 span -1
  // to 1.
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
  // rgIndices[i] indexes the i-th bound given at creation; each cell holds what was put there.
  for (LONG a = 10; a <= 11; ++a) {
    for (LONG b = -1; b <= 1; ++b) {
      LONG at[] = {a, b};
      // Each cell gets a value that names its indexes, for example (10, -1) gives 999 and (11, 1)
      // gives 1101.
      SHORT value = static_cast<SHORT>(a * 100 + b);
      ASSERT_EQ(SafeArrayPutElement(grid, at, &value), S_OK);
    }
  }
  for (LONG a = 10; a <= 11; ++a) {
    for (LONG b = -1; b <= 1; ++b) {
      LONG at[] = {a, b};
      SHORT value = 0;
      ASSERT_EQ(SafeArrayGetElement(grid, at, &value), S_OK);
      EXPECT_EQ(value, a * 100 + b);
    }
  }
  // The first dimension's elements lie next to each other.
  const SHORT* cells = static_cast<const SHORT*>(grid->pvData);
  // The first index changes fastest in memory, so the cells run (10,-1), (11,-1), (10,0), (11,0),
  // (10,1), (11,1).
  EXPECT_EQ(std::vector<SHORT>(cells, cells + 6), (std::vector<SHORT>{999, 1099, 1000, 1100, 1001, 1101}));
  // Each pair breaks a single bound: -1 and 9 are below 10, 12 is above 11, 2 is above 1, and -2
  // is below -1.
  LONG outside[][2] = {{-1, 10}, {12, 0}, {10, 2}, {9, -1}, {10, -2}};
  for (LONG* at : outside) {
    SHORT value = 0;
    EXPECT_EQ(SafeArrayGetElement(grid, at, &value), DISP_E_BADINDEX) << at[0] << "," << at[1];
  }
  EXPECT_EQ(SafeArrayDestroy(grid), S_OK);
}

TEST(SafeArrayTest, InterfaceElementsAreReferenced) {
  test_support::CountedUnknown object;
  SAFEARRAY* list = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
  LONG i = 0;
  // The array AddRefs the interface it stores, taking the count from 1 to 2.
  ASSERT_EQ(SafeArrayPutElement(list, &i, &object), S_OK);
  EXPECT_EQ(object.references, 2u);
  IUnknown* out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(list, &i, &out), S_OK);
  EXPECT_EQ(out, &object);
  // Getting the element AddRefs it again, giving 3; the Release below brings it back to 2, and
  // destroying the array releases its own reference, leaving 1.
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
  // VariantCopy duplicates the array itself, so the copy still holds its element after the
  // original is cleared.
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
  // Copying into a VARIANT first frees what it held, here the copied array, before storing the new
  // value.
  ASSERT_EQ(VariantCopy(&copy, &number), S_OK);
  EXPECT_EQ(copy.vt, VT_I4);
  EXPECT_EQ(copy.lVal, 3);

  VARIANT odd;
  VariantInit(&odd);
  odd.vt = 0x7ff;
  // When the copy is refused, the target keeps its previous value.
  EXPECT_EQ(VariantCopy(&copy, &odd), DISP_E_BADVARTYPE);
  EXPECT_EQ(copy.vt, VT_I4);  // untouched
}

}  // namespace
