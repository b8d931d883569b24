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

// Each row pairs a status code with the text GetErrorCodeText must return for it and the facility
// name GetFacilityCodeText must return for it.
struct WmiCodeCase {
  HRESULT code;
  const wchar_t* text;
  const wchar_t* facility;
};

// Both tests walk every row; E_ACCESSDENIED, the only code here that is not a WMI one, expects the
// facility "Windows" instead of "WMI".
const WmiCodeCase kWmiCodes[] = {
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

class WmiStatusTextTest : public ::testing::Test {
 protected:
  // Each assertion ends the test on failure, so no test body runs without an initialized apartment
  // and a status-text object in status_.
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_WbemStatusCodeText, NULL, CLSCTX_INPROC_SERVER, IID_IWbemStatusCodeText,
                               status_.any()),
              S_OK);
  }
  // status_ is released before CoUninitialize so that the COM object does not outlive the library
  // on this thread.
  void TearDown() override {
    status_.reset();
    CoUninitialize();
  }

  api_test::Scratch scratch_;  // on the layer, a machine of its own
  Ref<IWbemStatusCodeText> status_;
};

TEST_F(WmiStatusTextTest, TextsOfWmiCodes) {
  api_test::WineDeparts("Wine's wmiutils has no texts for WMI codes", [&] {
    for (const WmiCodeCase& c : kWmiCodes) {
      Text text;
      EXPECT_EQ(status_->GetErrorCodeText(c.code, 0, 0, text.out()), S_OK);
      EXPECT_EQ(text.str(), c.text);
    }
  });
  Text unknown;
  api_test::WineDeparts("Wine's wmiutils makes a text of any code", [&] {
    // A code that has no entry must fail with WBEM_E_FAILED and leave the output text empty.
    EXPECT_EQ(status_->GetErrorCodeText(static_cast<HRESULT>(0x8004FFFF), 0, 0, unknown.out()),
              static_cast<HRESULT>(WBEM_E_FAILED));
    EXPECT_EQ(unknown.str(), L"");
  });
  api_test::WineDeparts("Wine's wmiutils takes a locale where the reserved argument must be 0", [&] {
    Text other;
    EXPECT_EQ(status_->GetErrorCodeText(WBEM_E_NOT_FOUND, 1033, 0, other.out()),
              static_cast<HRESULT>(WBEM_E_INVALID_PARAMETER));
  });
  // The null-output case comes last because under Wine it faults; skipping there ends only this
  // final check.
  if (api_test::WineCannotRun("Wine's wmiutils writes the text through a null pointer, which faults")) GTEST_SKIP();
  EXPECT_EQ(status_->GetErrorCodeText(WBEM_E_NOT_FOUND, 0, 0, NULL), static_cast<HRESULT>(WBEM_E_INVALID_PARAMETER));
}

TEST_F(WmiStatusTextTest, FacilitiesOfWmiCodes) {
  // The whole loop is skipped under Wine, since any call to GetFacilityCodeText there crashes.
  if (api_test::WineCannotRun("Wine's wmiutils crashes in GetFacilityCodeText")) GTEST_SKIP();
  for (const WmiCodeCase& c : kWmiCodes) {
    Text facility;
    EXPECT_EQ(status_->GetFacilityCodeText(c.code, 0, 0, facility.out()), S_OK);
    EXPECT_EQ(facility.str(), c.facility);
  }
}

}  // namespace
