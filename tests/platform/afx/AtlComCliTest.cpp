// CComPtr and CComBSTR: references and strings are released exactly once.
#include <atlbase.h>

#include <gtest/gtest.h>

#include "CountedUnknown.h"

namespace {

using Counted = test_support::CountedUnknown;

// Hands out a new reference, as a COM out-parameter does.
void GetReference(Counted* object, IUnknown** out) {
  object->AddRef();
  *out = object;
}

TEST(CComPtrTest, HoldsOneReference) {
  Counted object;
  {
    CComPtr<IUnknown> first(&object);
    EXPECT_EQ(object.references, 2u);
    CComPtr<IUnknown> copy(first);
    EXPECT_EQ(object.references, 3u);
    copy = first;  // the same object again
    EXPECT_EQ(object.references, 3u);
    copy.Release();
    EXPECT_EQ(object.references, 2u);
    EXPECT_TRUE(!copy);
    copy.Release();  // empty: nothing more
    EXPECT_EQ(object.references, 2u);
  }
  EXPECT_EQ(object.references, 1u);
}

TEST(CComPtrTest, OutParameterAttachDetach) {
  Counted object;
  {
    CComPtr<IUnknown> received;
    GetReference(&object, &received);
    EXPECT_EQ(static_cast<IUnknown*>(received), &object);
    EXPECT_EQ(object.references, 2u);
  }
  EXPECT_EQ(object.references, 1u);
  CComPtr<IUnknown> held;
  object.AddRef();
  held.Attach(&object);
  EXPECT_EQ(object.references, 2u);
  IUnknown* detached = held.Detach();
  EXPECT_EQ(detached, &object);
  EXPECT_TRUE(!held);
  EXPECT_EQ(object.references, 2u);
  detached->Release();
}

TEST(CComBSTRTest, OwnsItsString) {
  CComBSTR text(L"firewall");
  EXPECT_EQ(text.Length(), 8u);
  EXPECT_EQ(SysStringLen(text), 8u);
  CComBSTR copy(text);
  EXPECT_NE(static_cast<BSTR>(copy), static_cast<BSTR>(text));
  EXPECT_STREQ(copy, L"firewall");
  copy = CComBSTR(L"rule");
  EXPECT_STREQ(copy, L"rule");
  copy.Empty();
  EXPECT_EQ(static_cast<BSTR>(copy), nullptr);
  EXPECT_EQ(copy.Length(), 0u);

  CComBSTR empty(static_cast<LPCOLESTR>(nullptr));
  EXPECT_EQ(static_cast<BSTR>(empty), nullptr);
  CComBSTR counted(3, L"abcdef");
  EXPECT_STREQ(counted, L"abc");
  // The sanitizer run reports any string not freed here.
}

}  // namespace
