// CreateThread: the routine runs on a thread of its own, suspended ones wait for
// ResumeThread, and the handle is signalled with the exit code when the routine returns.
#include <windows.h>

#include "ApiTest.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// RunJob waits on go before returning if go is set, and returns at once if it is null. ranOn is
// written by the new thread and read by the test thread, hence the atomic; 0 means the routine has
// not run.
struct Job {
  HANDLE go;
  std::atomic<DWORD> ranOn{0};
};

DWORD WINAPI RunJob(LPVOID parameter) {
  auto* job = static_cast<Job*>(parameter);
  job->ranOn = GetCurrentThreadId();
  if (job->go) WaitForSingleObject(job->go, INFINITE);
  // 42 becomes the thread's exit code.
  return 42;
}

TEST(ThreadsTest, ThreadRunsAndItsHandleSignalsTheEnd) {
  Job job{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, RunJob, &job, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  // The routine is blocked on go, so the thread has not ended and its exit code reads
  // STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(thread, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  SetEvent(job.go);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  // The id that the routine saw is the one CreateThread reported.
  EXPECT_EQ(job.ranOn.load(), id);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
  CloseHandle(thread);
  CloseHandle(job.go);
}

TEST(ThreadsTest, SuspendedThreadWaitsForResume) {
  Job job{nullptr};
  HANDLE thread = CreateThread(nullptr, 0, RunJob, &job, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  // A suspended thread runs nothing, so after 50 ms ranOn is still 0.
  EXPECT_EQ(WaitForSingleObject(thread, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(job.ranOn.load(), 0u);
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_NE(job.ranOn.load(), 0u);
  EXPECT_EQ(ResumeThread(thread), 0u);
  CloseHandle(thread);
}

TEST(ThreadsTest, BadArgumentsFail) {
  DWORD code;
  SetLastError(0xdead);
  // The handle value was never returned by any creation, so it is refused.
  EXPECT_FALSE(GetExitCodeThread(reinterpret_cast<HANDLE>(0x7777770), &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // When LayerRefusesWhereWindowsFaults answers true, the test ends here as skipped. Otherwise a
  // null routine must be refused with ERROR_INVALID_PARAMETER.
  if (api_test::LayerRefusesWhereWindowsFaults("Windows, too, starts a thread at a null routine, which "
                                               "faults and ends the process; the layer refuses it"))
    GTEST_SKIP();
  SetLastError(0xdead);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
