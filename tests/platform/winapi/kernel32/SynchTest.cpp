// Events, waits, mutexes, critical sections and tick counts.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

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
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(SynchTest, AutoResetEventReleasesOneWait) {
  Handles h;
  HANDLE event = h.Event(false, true);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(SynchTest, WaitWakesWhenAnotherThreadSetsTheEvent) {
  Handles h;
  HANDLE event = h.Event(false, false);
  std::thread setter([event] {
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
  EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(events[1], 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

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
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(closed));
}

TEST(SynchTest, LowTwoBitsOfAHandleAreIgnored) {
  Handles h;
  HANDLE event = h.Event(true, true);
  for (uintptr_t tag : {1u, 2u, 3u}) {
    HANDLE tagged = reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(event) | tag);
    EXPECT_EQ(WaitForSingleObject(tagged, 0), WAIT_OBJECT_0) << "tag " << tag;
  }
}

TEST(SynchTest, MutexIsRecursiveAndOwnedByOneThread) {
  Handles h;
  HANDLE mutex = h.Mutex(false);
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  std::thread other([mutex] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  });
  other.join();
  EXPECT_TRUE(ReleaseMutex(mutex));
  std::thread still_held([mutex] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  });
  still_held.join();
  EXPECT_TRUE(ReleaseMutex(mutex));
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
  EXPECT_EQ(WaitForSingleObject(done, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  ReleaseMutex(mutex);
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  waiter.join();
}

TEST(SynchTest, CriticalSectionIsRecursiveAndExcludesOthers) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  std::thread other([&section] { EXPECT_FALSE(TryEnterCriticalSection(&section)); });
  other.join();
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);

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
  EXPECT_GE(after - before, 15u);
  DWORD tick = GetTickCount();
  ULONGLONG tick64 = GetTickCount64();
  EXPECT_LE(static_cast<DWORD>(tick64) - tick, 1000u) << "the 32-bit count is the low half";
}

}  // namespace
