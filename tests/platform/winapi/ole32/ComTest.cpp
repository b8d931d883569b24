// COM basics: apartments, object creation, reference counting.
#include <windows.h>
#include <objbase.h>
#include <netfw.h>

#include <gtest/gtest.h>

#include <thread>

#include "ApiTest.h"

namespace {

class ComTest : public api_test::ApiTest {};

// Runs body on a thread of its own, which starts outside every apartment.
template <class Body>
void OnNewThread(Body body) {
  // The join keeps the body's expectations inside the test that started it.
  std::thread thread(body);
  thread.join();
}

TEST_F(ComTest, ApartmentRules) {
  OnNewThread([] {
    EXPECT_EQ(CoInitialize(NULL), S_OK);
    // The same model again gives S_FALSE and counts as a second initialisation; the other model is
    // refused.
    EXPECT_EQ(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    // Still initialised once: the other model is still refused.
    EXPECT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    // After the second CoUninitialize the thread is free, so the multithreaded model is now
    // accepted.
    EXPECT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitialize(NULL), RPC_E_CHANGED_MODE);
    CoUninitialize();
    // One uninitialisation too many does nothing.
    CoUninitialize();
    // The previous S_OK shows the surplus CoUninitialize left the thread uninitialised.
    EXPECT_EQ(CoInitialize(NULL), S_OK);
    CoUninitialize();
  });
}

TEST_F(ComTest, BadInitArguments) {
  // The checks run inside WineDeparts with the reason as text.
  api_test::WineDeparts("Wine's CoInitializeEx ignores its reserved argument and unknown flags", [&] {
    OnNewThread([] {
      int reserved = 0;
      EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
      EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
      EXPECT_EQ(CoInitializeEx(NULL, 0x100), E_INVALIDARG);
      // The refused calls left the thread uninitialised.
      EXPECT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
      CoUninitialize();
    });
  });
}

TEST_F(ComTest, ApartmentsArePerThread) {
  OnNewThread([] {
    ASSERT_EQ(CoInitialize(NULL), S_OK);
    // The inner thread's multithreaded apartment is accepted although the outer thread is
    // single-threaded.
    OnNewThread([] {
      EXPECT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
      CoUninitialize();
    });
    CoUninitialize();
  });
}

TEST_F(ComTest, CreationNeedsAnApartment) {
  OnNewThread([] {
    // Preset to 1 so the test can see CoCreateInstance null the out pointer on failure.
    INetFwMgr* manager = reinterpret_cast<INetFwMgr*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_NetFwMgr, NULL, CLSCTX_INPROC_SERVER, IID_INetFwMgr,
                               reinterpret_cast<void**>(&manager)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(manager, nullptr);
  });
}

TEST_F(ComTest, UninitialisedThreadsUseAnExistingMultithreadedApartment) {
  OnNewThread([] {
    ASSERT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
    // The inner thread never initialises COM; creation succeeds only because the outer thread
    // still holds a multithreaded apartment, which is why CoUninitialize waits for the join.
    OnNewThread([] {
      INetFwMgr* manager = nullptr;
      ASSERT_EQ(CoCreateInstance(CLSID_NetFwMgr, NULL, CLSCTX_INPROC_SERVER, IID_INetFwMgr,
                                 reinterpret_cast<void**>(&manager)),
                S_OK);
      manager->Release();
    });
    CoUninitialize();
  });
}

class CreationTest : public ComTest {
 protected:
  // Each creation test runs in the multithreaded apartment.
  void SetUp() override { ASSERT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(CreationTest, Failures) {
  // A made-up class id that no class registers.
  const CLSID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  struct Case {
    const char* what;
    const CLSID& clsid;
    bool outer;
    DWORD context;
    const IID& iid;
    HRESULT expected;
  } cases[] = {
      {"unknown class", unknown, false, CLSCTX_ALL, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"interface the class lacks", CLSID_NetFwMgr, false, CLSCTX_INPROC_SERVER, IID_INetFwRule, E_NOINTERFACE},
      {"out-of-process server only", CLSID_NetFwMgr, false, CLSCTX_LOCAL_SERVER, IID_INetFwMgr, REGDB_E_CLASSNOTREG},
      {"aggregation", CLSID_NetFwMgr, true, CLSCTX_INPROC_SERVER, IID_IUnknown, CLASS_E_NOAGGREGATION},
  };
  for (const Case& c : cases) {
    IUnknown* outer = nullptr;
    if (c.outer) {
      // Only the aggregation case creates an outer object, and the firewall manager must refuse to
      // be aggregated.
      ASSERT_EQ(CoCreateInstance(CLSID_NetFwMgr, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                 reinterpret_cast<void**>(&outer)),
                S_OK);
    }
    // Preset to non-null so every failing case must also write null.
    void* object = reinterpret_cast<void*>(1);
    HRESULT result = CoCreateInstance(c.clsid, outer, c.context, c.iid, &object);
    auto check = [&] { EXPECT_EQ(result, c.expected) << c.what; };
    if (c.context == CLSCTX_LOCAL_SERVER) {
      api_test::WineDeparts("Wine answers a server type that the class does not register with REGDB_E_KEYMISSING",
                            check);
    } else {
      check();
    }
    EXPECT_EQ(object, nullptr) << c.what;
    if (outer) outer->Release();
  }
  // A null out pointer is refused with E_POINTER.
  EXPECT_EQ(CoCreateInstance(CLSID_NetFwMgr, NULL, CLSCTX_ALL, IID_INetFwMgr, NULL), E_POINTER);
}

TEST_F(CreationTest, ReferenceCountingAndInterfaces) {
  INetFwMgr* manager = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_NetFwMgr, NULL, CLSCTX_ALL, IID_INetFwMgr, reinterpret_cast<void**>(&manager)),
            S_OK);
  IUnknown* unknown = nullptr;
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(manager->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  ASSERT_EQ(manager->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(manager));
  // Creation plus two QueryInterface calls hold three references, so AddRef gives 4 and Release 3;
  // the same pointer for IUnknown shows the manager's identity.
  EXPECT_EQ(manager->AddRef(), 4u);
  EXPECT_EQ(manager->Release(), 3u);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(manager->QueryInterface(IID_INetFwPolicy, &other), E_NOINTERFACE);
  api_test::WineDeparts("Wine's firewall manager leaves the pointer of a refused interface as it was",
                        [&] { EXPECT_EQ(other, nullptr); });
  EXPECT_EQ(dispatch->Release(), 2u);
  EXPECT_EQ(unknown->Release(), 1u);
  // When WineCannotRun gives true the last reference is released and the test skipped before the
  // null-pointer call.
  if (api_test::WineCannotRun("Wine's firewall manager writes through a null interface pointer, which faults")) {
    manager->Release();
    GTEST_SKIP();
  }
  EXPECT_EQ(manager->QueryInterface(IID_IUnknown, NULL), E_POINTER);
  // Releasing the reference from creation is the last, so the count reaches 0.
  EXPECT_EQ(manager->Release(), 0u);
}

}  // namespace
