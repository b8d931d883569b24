// The texts and facilities of status codes.
#include <windows.h>
#include <objbase.h>
#include <wbemidl.h>

#include <gtest/gtest.h>

#include "ComRef.h"
#include "ApiTest.h"

namespace {

using test_support::Ref;
using test_support::Text;

TEST(WmiStatusTextTest, TextsOfWmiCodes) {
  if (api_test::WineDeparts("Wine's wmiutils has no texts for WMI codes, and its facility call crashes"))
    GTEST_SKIP();
  ASSERT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
  {
    api_test::Scratch scratch;  // on the layer, a machine of its own
    Ref<IWbemStatusCodeText> status;
    ASSERT_EQ(CoCreateInstance(CLSID_WbemStatusCodeText, NULL, CLSCTX_INPROC_SERVER, IID_IWbemStatusCodeText,
                               status.any()),
              S_OK);
    struct Case {
      HRESULT code;
      const wchar_t* text;
      const wchar_t* facility;
    } cases[] = {
        {static_cast<HRESULT>(WBEM_E_NOT_FOUND), L"Not found.", L"WMI"},
        {static_cast<HRESULT>(WBEM_E_INVALID_CLASS), L"Invalid class.", L"WMI"},
        {static_cast<HRESULT>(WBEM_E_INVALID_METHOD), L"Invalid method.", L"WMI"},
        {static_cast<HRESULT>(WBEM_E_INVALID_PARAMETER), L"Invalid parameter.", L"WMI"},
        {static_cast<HRESULT>(WBEM_E_INVALID_OBJECT_PATH), L"Invalid object path.", L"WMI"},
        {static_cast<HRESULT>(WBEM_E_INVALID_NAMESPACE), L"Invalid namespace.", L"WMI"},
        {static_cast<HRESULT>(WBEM_E_INVALID_QUERY), L"Invalid query.", L"WMI"},
        {static_cast<HRESULT>(WBEM_E_NOT_SUPPORTED), L"Not supported.", L"WMI"},
        {static_cast<HRESULT>(WBEM_E_INVALID_METHOD_PARAMETERS), L"Invalid method parameters.", L"WMI"},
        {E_ACCESSDENIED, L"Access is denied.", L"Windows"},
    };
    for (const Case& c : cases) {
      Text text, facility;
      EXPECT_EQ(status->GetErrorCodeText(c.code, 0, 0, text.out()), S_OK);
      EXPECT_EQ(text.str(), c.text);
      EXPECT_EQ(status->GetFacilityCodeText(c.code, 0, 0, facility.out()), S_OK);
      EXPECT_EQ(facility.str(), c.facility);
    }
    Text unknown;
    EXPECT_EQ(status->GetErrorCodeText(static_cast<HRESULT>(0x8004FFFF), 0, 0, unknown.out()), static_cast<HRESULT>(WBEM_E_FAILED));
    EXPECT_EQ(unknown.str(), L"");
    EXPECT_EQ(status->GetErrorCodeText(WBEM_E_NOT_FOUND, 0, 0, NULL), static_cast<HRESULT>(WBEM_E_INVALID_PARAMETER));
    EXPECT_EQ(status->GetErrorCodeText(WBEM_E_NOT_FOUND, 1033, 0, unknown.out()), static_cast<HRESULT>(WBEM_E_INVALID_PARAMETER));
  }
  CoUninitialize();
}

}  // namespace
