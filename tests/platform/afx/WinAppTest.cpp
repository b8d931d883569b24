// The application object and the framework's initialisation.
#include <afxwin.h>

#include <gtest/gtest.h>

#include "TempMachine.h"

namespace {

class WinAppTest : public test_support::MachineTest {};

TEST_F(WinAppTest, InitialisationBindsTheApplicationObject) {
  CWinApp app;
  EXPECT_EQ(AfxGetApp(), &app);
  EXPECT_EQ(app.m_pszAppName, nullptr);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  ASSERT_TRUE(AfxWinInit(instance, nullptr, GetCommandLineW(), 0));
  EXPECT_EQ(AfxGetInstanceHandle(), instance);
  EXPECT_EQ(app.m_hInstance, instance);
  EXPECT_EQ(app.m_lpCmdLine, GetCommandLineW());
  EXPECT_EQ(app.m_nCmdShow, 0);
  // Without a name of its own the application is named after the executable.
  EXPECT_STREQ(app.m_pszAppName, L"afx_tests");
  EXPECT_STREQ(app.m_pszExeName, L"afx_tests");
  EXPECT_STREQ(AfxGetAppName(), L"afx_tests");
}

TEST_F(WinAppTest, AGivenNameStaysAndTheObjectLeavesWithItsLifetime) {
  {
    CWinApp app(L"Named");
    ASSERT_TRUE(AfxWinInit(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), 1));
    EXPECT_STREQ(app.m_pszAppName, L"Named");
    EXPECT_EQ(app.m_nCmdShow, 1);
  }
  EXPECT_EQ(AfxGetApp(), nullptr);
  // Initialising without an application object still succeeds for the module.
  EXPECT_TRUE(AfxWinInit(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), 0));
}

}  // namespace
