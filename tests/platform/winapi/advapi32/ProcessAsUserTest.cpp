// Programs started as a session's user: the session, command line, environment and folder
// the new process sees, its exit code, waits on it, and the process snapshot that lists it.
#include <windows.h>
#include <tlhelp32.h>
#include <userenv.h>
#include <wtsapi32.h>

#include <machine/PathMap.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <string>

#include "ServiceHelper.h"
#include "SiblingStarts.h"
#include "TempMachine.h"

namespace {

class ProcessAsUserTest : public test_support::MachineTest {
 protected:
  // Each test begins with session 2 logged on, so WTSQueryUserToken(2, ...) has a user token to
  // return until a test logs that session off.
  void SetUp() override { machine_->Logon(2, "Alice"); }
  // Builds the named helper program and maps its path through PathMap::ToZ. Each byte is widened
  // to one wchar_t, so the path is expected to be ASCII.
  std::wstring Program(const std::string& name) {
    std::string z = machine::PathMap::ToZ(test_support::ServiceHelper::BuildBinary(name));
    return std::wstring(z.begin(), z.end());
  }
  // Starts Receiver.exe with the command line; false when the call fails.
  bool Start(HANDLE token, std::wstring commandLine, PROCESS_INFORMATION* created, LPVOID environment = nullptr,
             const wchar_t* directory = L"C:\\") {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    *created = {};
    // commandLine is taken by value so that &commandLine[0] is the writable buffer
    // CreateProcessAsUserW requires. The application path is always Receiver.exe, so the command
    // line only carries arguments. CREATE_UNICODE_ENVIRONMENT matches the wide blocks that
    // CreateEnvironmentBlock builds.
    return CreateProcessAsUserW(token, Program("Receiver.exe").c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                                CREATE_UNICODE_ENVIRONMENT | CREATE_DEFAULT_ERROR_MODE, environment, directory,
                                &startup, created);
  }
  static std::wstring Listed(const PROCESSENTRY32W& entry) { return entry.szExeFile; }
};

TEST_F(ProcessAsUserTest, TheProcessRunsInTheTokensSessionAsItsUser) {
  HANDLE token = nullptr;
  // The token is a primary token for session 2's user and is closed at the end of the test.
  ASSERT_TRUE(WTSQueryUserToken(2, &token));
  LPVOID environment = nullptr;
  // FALSE builds the user's variables without this process's own, as EnvironmentBlocksOfAUser
  // checks.
  ASSERT_TRUE(CreateEnvironmentBlock(&environment, token, FALSE));
  PROCESS_INFORMATION created;
  ASSERT_TRUE(Start(token, L" /s", &created, environment));
  DestroyEnvironmentBlock(environment);
  // The machine records each started program. The one record here is matched against the pid
  // CreateProcessAsUserW returned, the token's session and user, and Start's default directory.
  auto starts = test_support::WaitForSiblingStarts(machine_, 1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].executable, "Receiver.exe");
  EXPECT_EQ(starts[0].pid, created.dwProcessId);
  EXPECT_EQ(starts[0].session, 2u);
  EXPECT_EQ(starts[0].commandLine, " /s");  // exactly as given, without the program
  EXPECT_EQ(starts[0].currentDirectory, "C:\\");
  EXPECT_EQ(starts[0].user, "Alice");
  DWORD session = 0;
  // ProcessIdToSessionId gives the same session from the process side.
  ASSERT_TRUE(ProcessIdToSessionId(created.dwProcessId, &session));
  EXPECT_EQ(session, 2u);

  // The " /s" start is expected to keep running. Its exit code reads STILL_ACTIVE and a
  // zero-timeout wait times out, neither of which would hold had it already ended.
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(created.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(created.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // The code given to TerminateProcess, 9, is what GetExitCodeProcess reports once the wait sees
  // the process end. The 5000 ms limit keeps a hung process from stalling the test.
  ASSERT_TRUE(TerminateProcess(created.hProcess, 9));
  EXPECT_EQ(WaitForSingleObject(created.hProcess, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(created.hProcess, &code));
  EXPECT_EQ(code, 9u);
  CloseHandle(created.hThread);
  CloseHandle(created.hProcess);
  CloseHandle(token);
}

TEST_F(ProcessAsUserTest, ExitCodesAndANullToken) {
  PROCESS_INFORMATION created;
  // Here the command line begins with the program name and asks the program to exit with 7 by
  // itself, so the wait ends without TerminateProcess.
  ASSERT_TRUE(Start(nullptr, L"Receiver.exe /exit 7", &created));
  EXPECT_EQ(WaitForSingleObject(created.hProcess, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(created.hProcess, &code));
  EXPECT_EQ(code, 7u);
  // Without a token it runs as the caller, in the caller's session.
  auto starts = test_support::WaitForSiblingStarts(machine_, 1);
  ASSERT_EQ(starts.size(), 1u);
  DWORD own = 0;
  // The expected session is read from this process rather than fixed, so the check holds in
  // whichever session the tests run.
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &own));
  EXPECT_EQ(starts[0].session, own);
  CloseHandle(created.hThread);
  CloseHandle(created.hProcess);
}

TEST_F(ProcessAsUserTest, RefusedStarts) {
  PROCESS_INFORMATION created;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  std::wstring line = L" /s";
  // Called directly instead of through Start so that a missing application path can be given.
  // GetLastError is read at once, before another call can overwrite it.
  EXPECT_FALSE(CreateProcessAsUserW(nullptr, L"C:\\missing.exe", &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                    nullptr, &startup, &created));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A working directory that does not exist fails with ERROR_DIRECTORY.
  EXPECT_FALSE(Start(nullptr, L" /s", &created, nullptr, L"C:\\no such folder"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  HANDLE token = nullptr, impersonation = nullptr;
  ASSERT_TRUE(WTSQueryUserToken(2, &token));
  // TokenImpersonation gives a token of the wrong type for starting a process, so Start fails with
  // ERROR_BAD_TOKEN_TYPE.
  ASSERT_TRUE(DuplicateTokenEx(token, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenImpersonation,
                               &impersonation));
  EXPECT_FALSE(Start(impersonation, L" /s", &created));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_TOKEN_TYPE));
  CloseHandle(impersonation);
  CloseHandle(token);
  // None of the three refused calls may leave a recorded start behind.
  EXPECT_TRUE(test_support::SiblingStarts(machine_).empty());
}

TEST_F(ProcessAsUserTest, UserTokensExistOnlyForSessionsWithAUser) {
  HANDLE token = nullptr;
  EXPECT_FALSE(WTSQueryUserToken(0, &token));  // the services session
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
  // An unknown session fails with a different error than a session without a user.
  EXPECT_FALSE(WTSQueryUserToken(77, &token));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CTX_WINSTATION_NOT_FOUND));
  // Once session 2 is logged off, it has no user token either.
  machine_->Logoff(2);
  EXPECT_FALSE(WTSQueryUserToken(2, &token));
}

TEST_F(ProcessAsUserTest, TheShellsTokenServesAsTheUsers) {
  uint32_t shell = machine_->StartExplorer(2);
  ASSERT_NE(shell, 0u);
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, TRUE, shell);
  ASSERT_NE(process, nullptr);
  HANDLE shellToken = nullptr, token = nullptr;
  ASSERT_TRUE(OpenProcessToken(process, TOKEN_ALL_ACCESS, &shellToken));
  // OpenProcessToken gives the shell's own token. DuplicateTokenEx makes a separate primary token
  // from it, the type Start needs, as RefusedStarts shows for an impersonation token.
  ASSERT_TRUE(DuplicateTokenEx(shellToken, MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary, &token));
  PROCESS_INFORMATION created;
  ASSERT_TRUE(Start(token, L" /s", &created));
  auto starts = test_support::WaitForSiblingStarts(machine_, 1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].session, 2u);
  TerminateProcess(created.hProcess, 0);
  // Every handle the test opened is closed before the session is logged off below.
  for (HANDLE h : {created.hProcess, created.hThread, shellToken, token, process}) CloseHandle(h);
  // Logging off ends the session's processes.
  machine_->Logoff(2);
  // The shell's pid no longer opens. OpenProcess reports an unknown process id as
  // ERROR_INVALID_PARAMETER.
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, shell), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ProcessAsUserTest, SnapshotsListEveryProcessOfTheMachineByFileName) {
  uint32_t shell = machine_->StartExplorer(2);
  PROCESS_INFORMATION created;
  ASSERT_TRUE(Start(nullptr, L" /s", &created));
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W entry = {};
  // Process32FirstW requires dwSize to hold the structure's size before the first call.
  entry.dwSize = sizeof entry;
  std::map<DWORD, std::wstring> listed;
  // Process32FirstW fills the first entry and Process32NextW each next one. The loop stops when
  // either returns FALSE, which after the last entry leaves ERROR_NO_MORE_FILES.
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    listed[entry.th32ProcessID] = entry.szExeFile;
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  CloseHandle(snapshot);
  // operator[] inserts an empty name for a pid the snapshot lacked, so a missing process fails
  // these comparisons instead of throwing.
  EXPECT_EQ(listed[shell], L"explorer.exe");
  EXPECT_EQ(listed[created.dwProcessId], L"Receiver.exe");
  EXPECT_EQ(listed[GetCurrentProcessId()], L"winapi_tests");
  // An ended process is no longer listed.
  TerminateProcess(created.hProcess, 0);
  WaitForSingleObject(created.hProcess, 5000);
  // The machine's own process list is checked here rather than a second snapshot, after the
  // bounded wait has seen the process end.
  for (const auto& process : machine_->Processes()) EXPECT_NE(process.pid, created.dwProcessId);
  CloseHandle(created.hProcess);
  CloseHandle(created.hThread);
}

TEST_F(ProcessAsUserTest, EnvironmentBlocksOfAUser) {
  HANDLE token = nullptr;
  ASSERT_TRUE(WTSQueryUserToken(2, &token));
  LPVOID block = nullptr;
  ASSERT_TRUE(CreateEnvironmentBlock(&block, token, FALSE));
  std::map<std::wstring, std::wstring> variables;
  // The block is a run of zero-terminated "name=value" strings closed by an empty string. For
  // "A=1\0B=2\0\0" the loop reads "A=1", steps wcslen + 1 = 4 characters to "B=2", then stops at
  // the final zero.
  for (auto* entry = static_cast<const WCHAR*>(block); *entry; entry += std::wcslen(entry) + 1) {
    std::wstring text = entry;
    // An entry without '=' gives npos, so its name is the whole text, and npos + 1 wraps to 0,
    // making the value the whole text too.
    variables[text.substr(0, text.find(L'='))] = text.substr(text.find(L'=') + 1);
  }
  DestroyEnvironmentBlock(block);
  EXPECT_EQ(variables[L"USERNAME"], L"Alice");
  EXPECT_EQ(variables[L"USERPROFILE"], L"C:\\Users\\Alice");
  EXPECT_EQ(variables[L"SystemRoot"], L"C:\\Windows");
  EXPECT_EQ(variables.count(L"HOME"), 0u);  // nothing of the caller's without inheriting
  // With TRUE the block also takes this process's variables; only success is checked before the
  // block is freed.
  ASSERT_TRUE(CreateEnvironmentBlock(&block, token, TRUE));
  DestroyEnvironmentBlock(block);
  CloseHandle(token);
}

TEST_F(ProcessAsUserTest, ImpersonationActsOnTheCallingThread) {
  HANDLE token = nullptr;
  ASSERT_TRUE(WTSQueryUserToken(2, &token));
  // Impersonation changes the calling thread's token only until RevertToSelf restores the
  // process's own.
  EXPECT_TRUE(ImpersonateLoggedOnUser(token));
  EXPECT_TRUE(RevertToSelf());
  // A handle value this test never obtained is refused with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(ImpersonateLoggedOnUser(reinterpret_cast<HANDLE>(0x4444)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(token);
}

}  // namespace
