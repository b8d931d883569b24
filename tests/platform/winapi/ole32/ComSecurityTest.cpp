// COM call security: set once per process, and the blanket of a proxy.
#include <windows.h>
#include <objbase.h>
#include <netfw.h>
#include <wbemidl.h>

#include <gtest/gtest.h>

#include <thread>

#include "ComRef.h"
#include "TempMachine.h"

namespace {

using test_support::Ref;
using test_support::Text;

// Only the authentication level, impersonation level and service count vary; -1 services leaves
// the choice of authentication services to COM.
HRESULT InitializeSecurity(DWORD authnLevel = RPC_C_AUTHN_LEVEL_DEFAULT,
                           DWORD impLevel = RPC_C_IMP_LEVEL_IMPERSONATE, LONG authServices = -1) {
  return CoInitializeSecurity(NULL, authServices, NULL, NULL, authnLevel, impLevel, NULL, EOAC_NONE, NULL);
}

class ComSecurityTest : public test_support::MachineTest {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(ComSecurityTest, SecurityIsSetOncePerProcess) {
  // Security is process-wide and the tests share one process, so the first call may already be too
  // late; the second always is.
  HRESULT first = InitializeSecurity();
  // Other tests of this process may have set it already.
  EXPECT_TRUE(first == S_OK || first == RPC_E_TOO_LATE) << std::hex << first;
  EXPECT_EQ(InitializeSecurity(), RPC_E_TOO_LATE);
  // Also from another thread, and with other values.
  std::thread other([] {
    // The other thread joins COM itself; even a different authentication level is refused.
    EXPECT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(InitializeSecurity(RPC_C_AUTHN_LEVEL_CALL), RPC_E_TOO_LATE);
    CoUninitialize();
  });
  other.join();
}

TEST_F(ComSecurityTest, BadArgumentsAreRefusedBeforeTheOnceRule) {
  // Each of these is refused with E_INVALIDARG even when security was set earlier: level 7 is past
  // packet privacy, impersonation 5 past delegate, -2 services, 1 service without a list, and a
  // non-null reserved argument.
  EXPECT_EQ(InitializeSecurity(7), E_INVALIDARG);
  EXPECT_EQ(InitializeSecurity(RPC_C_AUTHN_LEVEL_DEFAULT, 5), E_INVALIDARG);
  EXPECT_EQ(InitializeSecurity(RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE, -2), E_INVALIDARG);
  EXPECT_EQ(InitializeSecurity(RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE, 1), E_INVALIDARG);
  int reserved = 0;
  EXPECT_EQ(CoInitializeSecurity(NULL, -1, NULL, &reserved, 0, 3, NULL, EOAC_NONE, NULL), E_INVALIDARG);
}

// A plain test without the fixture, so the fresh thread has no COM at all.
TEST(ComSecurityWithoutComTest, NeedsComOnTheThread) {
  std::thread outside([] { EXPECT_EQ(InitializeSecurity(), CO_E_NOTINITIALIZED); });
  outside.join();
}

TEST_F(ComSecurityTest, ProxyBlanketOnlyForProxies) {
  Ref<IWbemLocator> locator;
  ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, NULL, CLSCTX_INPROC_SERVER, IID_IWbemLocator, locator.any()), S_OK);
  // The locator lives in this process: it has no blanket.
  EXPECT_EQ(CoSetProxyBlanket(locator.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, NULL, RPC_C_AUTHN_LEVEL_CALL,
                              RPC_C_IMP_LEVEL_IMPERSONATE, NULL, EOAC_NONE),
            E_NOINTERFACE);
  // A null proxy is refused with E_INVALIDARG.
  EXPECT_EQ(CoSetProxyBlanket(NULL, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, NULL, RPC_C_AUTHN_LEVEL_CALL,
                              RPC_C_IMP_LEVEL_IMPERSONATE, NULL, EOAC_NONE),
            E_INVALIDARG);

  Ref<IWbemServices> services;
  ASSERT_EQ(locator->ConnectServer(Text(L"ROOT\\CIMV2"), NULL, NULL, NULL, 0, NULL, NULL, services.out()), S_OK);
  // The connection crossed processes: security can no longer be set.
  EXPECT_EQ(InitializeSecurity(), RPC_E_TOO_LATE);
  EXPECT_EQ(CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, NULL, RPC_C_AUTHN_LEVEL_CALL,
                              RPC_C_IMP_LEVEL_IMPERSONATE, NULL, EOAC_NONE),
            S_OK);
  Ref<IClientSecurity> security;
  ASSERT_EQ(services->QueryInterface(IID_IClientSecurity, security.any()), S_OK);
  DWORD authn = 0, authnLevel = 0, impLevel = 0;
  // QueryBlanket must give back the service, level and impersonation just set on the proxy.
  ASSERT_EQ(security->QueryBlanket(services.get(), &authn, NULL, NULL, &authnLevel, &impLevel, NULL, NULL), S_OK);
  EXPECT_EQ(authn, static_cast<DWORD>(RPC_C_AUTHN_WINNT));
  EXPECT_EQ(authnLevel, static_cast<DWORD>(RPC_C_AUTHN_LEVEL_CALL));
  EXPECT_EQ(impLevel, static_cast<DWORD>(RPC_C_IMP_LEVEL_IMPERSONATE));
  // An unknown authentication service is refused even on a proxy whose blanket could be set.
  EXPECT_EQ(CoSetProxyBlanket(services.get(), 12345, RPC_C_AUTHZ_NONE, NULL, RPC_C_AUTHN_LEVEL_CALL,
                              RPC_C_IMP_LEVEL_IMPERSONATE, NULL, EOAC_NONE),
            E_INVALIDARG);
}

}  // namespace
