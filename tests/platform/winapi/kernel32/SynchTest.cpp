// Events, waits, mutexes, critical sections and tick counts.
#include <windows.h>

#include "ApiTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

namespace {

// Handles keeps every handle it creates and closes them all when it goes out of scope, including
// after an ASSERT returns early.
class Handles {
 public:
  ~Handles() {
    for (HANDLE handle : handles_) CloseHandle(handle);
  }
  HANDLE Event(bool manual, bool initial) {
    return Keep(CreateEventW(nullptr, manual, initial, nullptr));
  }
  HANDLE Mutex(bool owned) { return Keep(CreateMutexW(nullptr, owned, nullptr)); }

 private:
  HANDLE Keep(HANDLE handle) {
    EXPECT_NE(handle, nullptr);
    handles_.push_back(handle);
    return handle;
  }
  std::vector<HANDLE> handles_;
};

TEST(SynchTest, ManualResetEventStaysSignalledUntilReset) {
  Handles h;
  HANDLE event = h.Event(true, false);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(event));
  // Two successful polls in a row show that waiting does not clear a manual-reset event.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(SynchTest, AutoResetEventReleasesOneWait) {
  Handles h;
  HANDLE event = h.Event(false, true);
  // The first wait takes the initial signal, so the second finds the event clear.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(SynchTest, WaitWakesWhenAnotherThreadSetsTheEvent) {
  Handles h;
  HANDLE event = h.Event(false, false);
  std::thread setter([event] {
    // The 20 ms delay lets the main thread enter its infinite wait before the event is set.
    Sleep(20);
    SetEvent(event);
  });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  setter.join();
}

TEST(SynchTest, TimedWaitEndsAfterItsTimeOut) {
  Handles h;
  HANDLE event = h.Event(true, false);
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(WaitForSingleObject(event, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_GE(GetTickCount64() - start, 50u);
}

TEST(SynchTest, LowestSignalledIndexWinsAndOnlyItIsReset) {
  Handles h;
  HANDLE events[3] = {h.Event(false, false), h.Event(false, true), h.Event(false, true)};
  // Events 1 and 2 are signalled and event 0 is not. Wait-any returns the lowest signalled index
  // and resets only that auto-reset event, so the calls give +1, then +2, then a time-out.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(SynchTest, WaitAllNeedsEveryObjectAtOnce) {
  Handles h;
  HANDLE events[2] = {h.Event(false, true), h.Event(false, false)};
  EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_OBJECT_0) << "a failed wait-all takes nothing";
  SetEvent(events[0]);
  SetEvent(events[1]);
  // A single wait-all succeeds once both events are set, and it resets every auto-reset event, so
  // events[1] is clear afterwards.
  EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(events[1], 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(SynchTest, WaitsOnEveryCountOfObjectsUpToTheLimit) {
  // Counts around the few a wait holds in itself, and the most there may be.
  const DWORD counts[] = {1, 4, 5, 9, MAXIMUM_WAIT_OBJECTS};
  for (DWORD count : counts) {
    Handles h;
    std::vector<HANDLE> events;
    for (DWORD i = 0; i < count; ++i) events.push_back(h.Event(false, false));
    EXPECT_EQ(WaitForMultipleObjects(count, events.data(), FALSE, 0),
              static_cast<DWORD>(WAIT_TIMEOUT)) << count;
    // The setter signals only the last event, so wait-any must return index count - 1. For count 5
    // that is WAIT_OBJECT_0 + 4.
    std::thread setter([&events] {
      Sleep(20);
      SetEvent(events.back());
    });
    EXPECT_EQ(WaitForMultipleObjects(count, events.data(), FALSE, INFINITE),
              WAIT_OBJECT_0 + count - 1) << count;
    setter.join();
    for (HANDLE event : events) SetEvent(event);
    EXPECT_EQ(WaitForMultipleObjects(count, events.data(), TRUE, 0), WAIT_OBJECT_0) << count;
    EXPECT_EQ(WaitForSingleObject(events.front(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << count;
    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    // The replaced last event is still owned by h and closed with it. One invalid handle among
    // valid ones makes the whole wait fail.
    events.back() = closed;
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(count, events.data(), FALSE, 0), WAIT_FAILED) << count;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << count;
  }
}

// The event is manual-reset and signalled, so any wait that got as far as looking at it would
// succeed. Each case must instead fail on its count or handle: a zero count, one more than the
// maximum, a closed handle, and a null handle.
TEST(SynchTest, BadWaitsFail) {
  Handles h;
  HANDLE event = h.Event(true, true);
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  struct Case {
    DWORD count;
    std::vector<HANDLE> handles;
    DWORD error;
  } cases[] = {
      {0, {event}, ERROR_INVALID_PARAMETER},
      {MAXIMUM_WAIT_OBJECTS + 1, std::vector<HANDLE>(MAXIMUM_WAIT_OBJECTS + 1, event),
       ERROR_INVALID_PARAMETER},
      {2, {event, closed}, ERROR_INVALID_HANDLE},
      {1, {nullptr}, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles.data(), FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), c.error) << "count " << c.count;
  }
  // A closed handle is also refused by SetEvent and by a second CloseHandle.
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(closed));
}

TEST(SynchTest, LowTwoBitsOfAHandleAreIgnored) {
  Handles h;
  HANDLE event = h.Event(true, true);
  for (uintptr_t tag : {1u, 2u, 3u}) {
    // The tag is ORed into the handle value, and the wait must still find the signalled event.
    HANDLE tagged = reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(event) | tag);
    EXPECT_EQ(WaitForSingleObject(tagged, 0), WAIT_OBJECT_0) << "tag " << tag;
  }
}

TEST(SynchTest, MutexIsRecursiveAndOwnedByOneThread) {
  Handles h;
  HANDLE mutex = h.Mutex(false);
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  // Both waits succeed on the owning thread, so the mutex is held twice and needs two releases.
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  std::thread other([mutex] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  });
  other.join();
  EXPECT_TRUE(ReleaseMutex(mutex));
  // One release leaves one hold, so another thread still cannot take the mutex.
  std::thread still_held([mutex] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  });
  still_held.join();
  EXPECT_TRUE(ReleaseMutex(mutex));
  // The count is now zero, so a further release fails.
  EXPECT_FALSE(ReleaseMutex(mutex));
  std::thread free_now([mutex] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
  });
  free_now.join();
}

TEST(SynchTest, InitialOwnerHoldsTheMutex) {
  Handles h;
  HANDLE mutex = h.Mutex(true);
  std::thread other([mutex] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  });
  other.join();
  EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST(SynchTest, MutexLeftByAnEndedThreadIsAbandoned) {
  Handles h;
  HANDLE mutex = h.Mutex(false);
  std::thread owner([mutex] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); });
  owner.join();
  // The owner thread ended while holding the mutex. The next wait reports WAIT_ABANDONED and makes
  // this thread the owner.
  EXPECT_EQ(WaitForSingleObject(mutex, 1000), static_cast<DWORD>(WAIT_ABANDONED));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "the waiter owns it now";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "abandoned is reported once";
  EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST(SynchTest, WaitOnAMutexHeldElsewhereWakesAtRelease) {
  Handles h;
  HANDLE mutex = h.Mutex(true);
  HANDLE done = h.Event(true, false);
  std::thread waiter([mutex, done] {
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    SetEvent(done);
  });
  // The waiter is blocked on the mutex held by this thread, so done stays clear for 20 ms.
  EXPECT_EQ(WaitForSingleObject(done, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  // The release wakes the waiter, which takes the mutex, gives it back and sets done.
  ReleaseMutex(mutex);
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  waiter.join();
}

TEST(SynchTest, CriticalSectionIsRecursiveAndExcludesOthers) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  // The owning thread enters again, so two leaves are needed below.
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  std::thread other([&section] { EXPECT_FALSE(TryEnterCriticalSection(&section)); });
  other.join();
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);

  // Four threads each add 1000 under the section, so any lost update would leave the count below
  // 4000. The section is deleted only after every worker is joined.
  int counter = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        EnterCriticalSection(&section);
        ++counter;
        LeaveCriticalSection(&section);
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(counter, 4000);
  DeleteCriticalSection(&section);
}

TEST(SynchTest, TickCountsAdvanceTogether) {
  ULONGLONG before = GetTickCount64();
  Sleep(15);
  ULONGLONG after = GetTickCount64();
  api_test::WineMayDepart("Wine's tick count may lag behind a sleep", [&] { EXPECT_GE(after - before, 15u); });
  DWORD tick = GetTickCount();
  ULONGLONG tick64 = GetTickCount64();
  // The cast keeps the low 32 bits, and the unsigned subtraction wraps. A 32-bit rollover between
  // the two reads still gives a small difference: for example, tick FFFFFFF0 and low half 00000005
  // give 0x15.
  EXPECT_LE(static_cast<DWORD>(tick64) - tick, 1000u) << "the 32-bit count is the low half";
}

// Named events and mutexes: one object per name, the name compared as it is written.
class NamedObjectTest : public api_test::ApiTest {
 protected:
  // Closes every handle that the helpers kept.
  ~NamedObjectTest() override {
    for (HANDLE handle : handles_) CloseHandle(handle);
  }
  // Creates and keeps the object; *error is the last error the creation left.
  HANDLE Event(const wchar_t* name, bool manual, bool initial, DWORD* error) {
    // The last error is preset to 0xdead so that ERROR_SUCCESS afterwards shows the creation
    // itself set it.
    SetLastError(0xdead);
    return Keep(CreateEventW(nullptr, manual, initial, name), error);
  }
  HANDLE Mutex(const wchar_t* name, bool owned, DWORD* error) {
    SetLastError(0xdead);
    return Keep(CreateMutexW(nullptr, owned, name), error);
  }
  // The error is read before anything else can change it. Null handles are not kept.
  HANDLE Keep(HANDLE handle, DWORD* error) {
    *error = GetLastError();
    if (handle) handles_.push_back(handle);
    return handle;
  }
  std::wstring Unique(const wchar_t* stem) {
    // The process id and a per-test counter keep names from meeting objects left by other runs or
    // other tests. For example, stem "x-" and process 1234 give "x-1234-1" on the first call.
    return stem + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count_);
  }

 private:
  std::vector<HANDLE> handles_;
  int count_ = 0;
};

TEST_F(NamedObjectTest, ASecondCreationOpensTheSameEvent) {
  std::wstring name = Unique(L"halvetor-event-");
  DWORD error = 0;
  HANDLE first = Event(name.c_str(), false, false, &error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
  // The second creation asks for manual reset and a signalled state, but it opens the existing
  // auto-reset, clear event through a new handle.
  HANDLE second = Event(name.c_str(), true, true, &error);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first) << "a handle of its own";
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(second, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the second creation's arguments are ignored";
  ASSERT_TRUE(SetEvent(first));
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "auto-reset, once";
  SetLastError(0xdead);
  HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_NE(opened, nullptr) << GetLastError();
  std::thread setter([opened] {
    Sleep(20);
    SetEvent(opened);
  });
  // The handle from OpenEventW names the same event, so setting it from another thread wakes this
  // wait on first.
  EXPECT_EQ(WaitForSingleObject(first, 5000), WAIT_OBJECT_0);
  setter.join();
  CloseHandle(opened);
}

TEST_F(NamedObjectTest, AnotherProcessOpensTheSameEvent) {
  std::wstring name = Unique(L"halvetor-shared-");
  DWORD error = 0;
  HANDLE event = Event(name.c_str(), false, false, &error);
  ASSERT_NE(event, nullptr);
  DWORD waited = WAIT_FAILED;
  // The wait runs on its own thread, with up to 10 s for the other process to set the event.
  std::thread waiter([&] { waited = WaitForSingleObject(event, 10000); });
  Sleep(20);  // the wait sleeps before the other process sets the event
  EXPECT_EQ(api_test::RunBesideTests(L"NamedEventSetter", name), 0);
  waiter.join();
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "woken by the other process";
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "auto-reset by the wait";
}

TEST_F(NamedObjectTest, NamesAreComparedAsWrittenAndFreedWithTheLastHandle) {
  std::wstring name = Unique(L"Halvetor-Case-");
  std::wstring lower = name;
  // Only letters change, so the lower-case name differs from name only in its capitals.
  for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
  DWORD error = 0;
  ASSERT_NE(Event(name.c_str(), true, false, &error), nullptr);
  ASSERT_NE(Event(lower.c_str(), true, false, &error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS)) << "another name";
  SetLastError(0xdead);
  // A mutex cannot be created under a name an event already has.
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "an event has the name";

  std::wstring freed = Unique(L"halvetor-freed-");
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, freed.c_str());
  ASSERT_NE(event, nullptr);
  CloseHandle(event);
  SetLastError(0xdead);
  // Closing the only handle freed the name, so neither kind of object can be opened under it.
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, freed.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  SetLastError(0xdead);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, freed.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  std::wstring nested = L"halvetor\\" + freed;
  SetLastError(0xdead);
  // The backslash makes the name refer to an object folder that does not exist.
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nested.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << "no such object folder";
}

TEST_F(NamedObjectTest, ANamedMutexIsOneMutex) {
  std::wstring name = Unique(L"halvetor-mutex-");
  DWORD error = 0;
  HANDLE owned = Mutex(name.c_str(), true, &error);
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE again = Mutex(name.c_str(), false, &error);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // again names the mutex that this thread owns, so the wait succeeds recursively and the mutex is
  // now held twice.
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0) << "the owner waits again: recursion";
  DWORD other = 0;
  std::thread([&] {
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    other = WaitForSingleObject(opened, 0);
    CloseHandle(opened);
  }).join();
  EXPECT_EQ(other, static_cast<DWORD>(WAIT_TIMEOUT)) << "owned by this thread";
  ASSERT_TRUE(ReleaseMutex(owned));
  // Releases through either handle count against the same mutex. After two releases the mutex is
  // free, and a third release fails.
  ASSERT_TRUE(ReleaseMutex(again));
  SetLastError(0xdead);
  EXPECT_FALSE(ReleaseMutex(owned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  std::thread([&] {
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    other = WaitForSingleObject(opened, 0);
    ReleaseMutex(opened);
    CloseHandle(opened);
  }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0);
}

}  // namespace
