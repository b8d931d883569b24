// What a program and a library it loads share, as in one Windows process: one handle table
// and each thread's last error, whichever module makes the call.
#include <windows.h>

#include "ApiTest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The calls one module makes, through the API as that module sees it.
struct Side {
  const char* name;
  HANDLE (*createEvent)();
  BOOL (*setEvent)(HANDLE);
  DWORD (*poll)(HANDLE);
  BOOL (*closeHandle)(HANDLE);
  void (*setLastError)(DWORD);
  DWORD (*getLastError)();
};

// This program calls the API directly; the lambdas capture nothing, so they convert to the plain
// function pointers in Side.
const Side kHost = {
    "host",
    [] { return CreateEventW(nullptr, TRUE, FALSE, nullptr); },
    [](HANDLE event) { return SetEvent(event); },
    [](HANDLE object) { return WaitForSingleObject(object, 0); },
    [](HANDLE handle) { return CloseHandle(handle); },
    [](DWORD code) { SetLastError(code); },
    [] { return GetLastError(); },
};

// Function pointers pass through the generic function type, as -Wcast-function-type wants.
template <class Function>
void Resolve(HMODULE module, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  // A failed assertion here returns only from Resolve, so SetUp goes on to the next name with the
  // test already failed.
  ASSERT_NE(*function, nullptr) << name;
}

class ModuleBoundaryTest : public api_test::ApiTest {
 protected:
  void SetUp() override {
    // Loaded again for each test and freed in TearDown.
    module_ = LoadLibraryW(L"BoundaryLibrary.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
    library_.name = "library";
    Resolve(module_, "BoundaryCreateEvent", &library_.createEvent);
    Resolve(module_, "BoundarySetEvent", &library_.setEvent);
    Resolve(module_, "BoundaryPoll", &library_.poll);
    Resolve(module_, "BoundaryCloseHandle", &library_.closeHandle);
    Resolve(module_, "BoundarySetLastError", &library_.setLastError);
    Resolve(module_, "BoundaryGetLastError", &library_.getLastError);
  }
  void TearDown() override {
    // module_ stays null when the load in SetUp failed, and then there is nothing to free.
    if (module_) FreeLibrary(module_);
  }

  std::vector<const Side*> Sides() const { return {&kHost, &library_}; }

  HMODULE module_ = nullptr;
  Side library_ = {};
};

TEST_F(ModuleBoundaryTest, AnEventIsSignalledAndSeenFromEitherModule) {
  // All eight combinations of creator, setter and waiter, each with a fresh event.
  for (const Side* creator : Sides()) {
    for (const Side* setter : Sides()) {
      for (const Side* waiter : Sides()) {
        SCOPED_TRACE(std::string("made by the ") + creator->name + ", set by the " + setter->name +
                     ", polled by the " + waiter->name);
        HANDLE event = creator->createEvent();
        ASSERT_NE(event, nullptr);
        // kHost makes manual-reset events that start unsignalled, so the first poll times out.
        EXPECT_EQ(waiter->poll(event), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_TRUE(setter->setEvent(event)) << setter->getLastError();
        EXPECT_EQ(waiter->poll(event), WAIT_OBJECT_0);
        // The host always closes the event, whichever module created it.
        EXPECT_TRUE(kHost.closeHandle(event));
      }
    }
  }
}

TEST_F(ModuleBoundaryTest, HandlesComeFromOneTableAndCloseFromEitherModule) {
  std::vector<std::pair<const Side*, HANDLE>> made;
  // Four rounds on each of the two sides give eight handles, all open at once, so eight distinct
  // values in the set mean none was handed out twice.
  for (int round = 0; round < 4; ++round)
    for (const Side* side : Sides()) made.emplace_back(side, side->createEvent());
  std::set<HANDLE> values;
  for (const auto& [side, handle] : made) {
    ASSERT_NE(handle, nullptr) << side->name;
    values.insert(handle);
  }
  EXPECT_EQ(values.size(), made.size()) << "a value was handed out twice";
  for (const auto& [maker, handle] : made) {
    // Each handle is closed by the module that did not create it.
    const Side* other = maker == &kHost ? &library_ : &kHost;
    SCOPED_TRACE(std::string("made by the ") + maker->name);
    EXPECT_TRUE(other->closeHandle(handle)) << other->getLastError();
    // The creating module then finds the handle invalid, and its last error on this thread shows
    // why.
    EXPECT_EQ(maker->poll(handle), WAIT_FAILED);
    EXPECT_EQ(maker->getLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

TEST_F(ModuleBoundaryTest, TheLastErrorSetInOneModuleIsReadInTheOther) {
  // 0 comes last, so clearing the last error is also carried across modules.
  for (DWORD code : {DWORD{1234}, DWORD{ERROR_INVALID_HANDLE}, DWORD{0}}) {
    for (const Side* setter : Sides()) {
      for (const Side* reader : Sides()) {
        SCOPED_TRACE(std::string("set by the ") + setter->name + " to " + std::to_string(code) +
                     ", read by the " + reader->name);
        setter->setLastError(code);
        EXPECT_EQ(reader->getLastError(), code);
      }
    }
  }
}

// A thread's last error is its own, in every module: a new thread starts without the value
// another thread set.
TEST_F(ModuleBoundaryTest, TheLastErrorBelongsToTheThread) {
  // Set on the test's own thread through the library.
  library_.setLastError(1234);
  // 99 is a sentinel, so a thread that never ran would not match the expected values.
  DWORD atStart = 99, afterSet = 99;
  std::thread other([&] {
    atStart = library_.getLastError();
    library_.setLastError(77);
    // The value set through the library is read through the host on the same thread, across the
    // module boundary.
    afterSet = GetLastError();
  });
  other.join();
  EXPECT_EQ(atStart, 0u);
  EXPECT_EQ(afterSet, 77u);
}

}  // namespace
