// The loader: Windows library names, the search of the executable's directory, exports,
// reference counts, and the built-in kernel32.dll.
#include <windows.h>

#include "shared/BuiltinExports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "TempMachine.h"

namespace {

class LoaderTest : public test_support::MachineTest {};

using Answer = int (*)();

// Function pointers pass through the generic function type, as -Wcast-function-type wants.
template <class Function>
Function As(FARPROC function) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(function));
}

TEST_F(LoaderTest, FindsALibraryBesideTheExecutableByItsWindowsName) {
  // Each spelling must find the same library: the exact name, the name without .dll, and the name
  // in upper case.
  for (const wchar_t* name : {L"TestLibrary.dll", L"testlibrary", L"TESTLIBRARY.DLL"}) {
    HMODULE library = LoadLibraryW(name);
    ASSERT_NE(library, nullptr) << GetLastError();
    auto answer = As<Answer>(GetProcAddress(library, "TestLibraryAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetModuleHandleW(L"TestLibrary.dll"), library);
    wchar_t path[1024];
    DWORD length = GetModuleFileNameW(library, path, 1024);
    // 15 is the length of "TestLibrary.dll", and the file name keeps that spelling whichever
    // spelling was loaded.
    EXPECT_EQ(std::wstring(path, length).substr(length - 15), L"TestLibrary.dll");
    EXPECT_EQ(GetProcAddress(library, "Missing"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // Each round frees its own load, so the count is back to zero by the check after the loop.
    EXPECT_TRUE(FreeLibrary(library));
  }
  EXPECT_EQ(GetModuleHandleW(L"TestLibrary.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(LoaderTest, EachLoadNeedsItsFree) {
  HMODULE first = LoadLibraryW(L"TestLibrary.dll");
  HMODULE second = LoadLibraryW(L"TestLibrary.dll");
  // The second load returns the same module and raises its count to 2.
  EXPECT_EQ(first, second);
  EXPECT_TRUE(FreeLibrary(first));
  // One free leaves the module loaded for the second reference.
  EXPECT_EQ(GetModuleHandleW(L"TestLibrary.dll"), first);
  EXPECT_TRUE(FreeLibrary(second));
  // The count has reached zero and the module is unloaded, so a third free fails.
  EXPECT_FALSE(FreeLibrary(second));
}

TEST_F(LoaderTest, MissingLibrariesAndFilesThatAreNoLibrary) {
  EXPECT_EQ(LoadLibraryW(L"NoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // The file holds only the two-byte "MZ" header, so it is found but cannot be loaded as a
  // library; that failure differs from a missing library.
  HANDLE file = CreateFileW(L"C:\\Windows\\System32\\Broken.dll", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  DWORD written;
  WriteFile(file, "MZ", 2, &written, nullptr);
  CloseHandle(file);
  // A bare name without an extension gets .dll added, which reaches Broken.dll in System32.
  EXPECT_EQ(LoadLibraryW(L"broken"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

// Sets PATH while it exists.
class ScopedPath {
 public:
  // Remembers whether PATH was set and to what, before replacing it.
  explicit ScopedPath(const std::string& value) {
    if (const char* old = std::getenv("PATH")) previous_ = old;
    setenv("PATH", value.c_str(), 1);
  }
  // Puts the old value back, or removes PATH if it was not set before, so later tests see the
  // environment they started with.
  ~ScopedPath() {
    if (previous_) setenv("PATH", previous_->c_str(), 1);
    else unsetenv("PATH");
  }

 private:
  // Empty when PATH was unset, which differs from a PATH that was set to an empty string.
  std::optional<std::string> previous_;
};

std::wstring ModulePath(HMODULE module) {
  wchar_t path[1024];
  DWORD length = GetModuleFileNameW(module, path, 1024);
  return std::wstring(path, length);
}

// A copy of the test library under C: of the machine.
void CopyTestLibrary(const test_support::TempMachine& machine, const std::string& relative) {
  // relative uses forward slashes under the machine's drive_c directory, and missing parent
  // folders are created first.
  std::filesystem::path target = machine.DriveC() + "/" + relative;
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(std::string(HALVETOR_BIN_DIR) + "/TestLibrary.dll", target);
}

TEST_F(LoaderTest, PathIsSearchedAfterTheExecutableDirectory) {
  // PathOnly.dll exists only in Tools, while TestLibrary.dll is both there and beside the
  // executable.
  CopyTestLibrary(machine_, "Tools/PathOnly.dll");
  CopyTestLibrary(machine_, "Tools/TestLibrary.dll");
  // The search must get past a missing folder and an empty entry, and remove the quotes from the
  // last entry, to reach C:\Tools.
  ScopedPath path("C:\\Missing;;\"C:\\Tools\"");
  HMODULE pathOnly = LoadLibraryW(L"pathonly");
  ASSERT_NE(pathOnly, nullptr) << GetLastError();
  // The reported path is a Windows path with backslashes, under C:\Tools.
  EXPECT_NE(std::wstring::npos, ModulePath(pathOnly).find(L"Tools\\PathOnly.dll"));
  auto answer = As<Answer>(GetProcAddress(pathOnly, "TestLibraryAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_TRUE(FreeLibrary(pathOnly));
  // The copy beside the executable comes first.
  HMODULE beside = LoadLibraryW(L"TestLibrary.dll");
  ASSERT_NE(beside, nullptr);
  EXPECT_EQ(std::wstring::npos, ModulePath(beside).find(L"Tools"));
  EXPECT_TRUE(FreeLibrary(beside));
  // Declared after path, so it is destroyed first and restores path's value before path restores
  // the original one.
  ScopedPath none("");
  EXPECT_EQ(LoadLibraryW(L"PathOnly.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// PathOnly.dll is reachable only through PATH, CurrentOnly.dll only through the working directory,
// and SystemOnly.dll only through System32.
TEST_F(LoaderTest, SearchFlagsLeaveOutTheCurrentDirectoryAndPath) {
  CopyTestLibrary(machine_, "Tools/PathOnly.dll");
  CopyTestLibrary(machine_, "Windows/System32/SystemOnly.dll");
  CopyTestLibrary(machine_, "Current/CurrentOnly.dll");
  ScopedPath path("C:\\Tools");
  wchar_t previous[1024];
  // The working directory is saved so it can be restored at the end of the test.
  ASSERT_GT(GetCurrentDirectoryW(1024, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Current"));
  // The plain LoadLibraryW search includes PATH and the working directory, so both libraries load;
  // LOAD_LIBRARY_SEARCH_DEFAULT_DIRS leaves both out.
  for (const wchar_t* name : {L"PathOnly.dll", L"CurrentOnly.dll"}) {
    HMODULE standard = LoadLibraryW(name);
    EXPECT_NE(standard, nullptr) << GetLastError();
    FreeLibrary(standard);
    EXPECT_EQ(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }
  const DWORD applicationAndSystem = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
  HMODULE beside = LoadLibraryExW(L"TestLibrary.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  EXPECT_NE(beside, nullptr) << GetLastError();
  FreeLibrary(beside);
  // SystemOnly.dll is only in System32, so the application folder alone does not find it.
  EXPECT_EQ(LoadLibraryExW(L"SystemOnly.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR), nullptr);
  HMODULE system = LoadLibraryExW(L"SystemOnly.dll", nullptr, applicationAndSystem);
  EXPECT_NE(system, nullptr) << GetLastError();
  FreeLibrary(system);
  // Only the search flags are offered, and no file handle.
  EXPECT_EQ(LoadLibraryExW(L"TestLibrary.dll", nullptr, 0x00000008), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(LoadLibraryExW(L"TestLibrary.dll", reinterpret_cast<HANDLE>(1), 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(SetCurrentDirectoryW(previous));
}

TEST_F(LoaderTest, BareNameFindsTheModuleLoadedByPathFirst) {
  CopyTestLibrary(machine_, "Elsewhere/Standin.dll");
  // Loaded by full path from a folder that no search reaches.
  HMODULE byPath = LoadLibraryW(L"C:\\Elsewhere\\Standin.dll");
  ASSERT_NE(byPath, nullptr) << GetLastError();
  // Not in the search order, but loaded: the bare name gets it, and needs its own free.
  EXPECT_EQ(LoadLibraryW(L"STANDIN.dll"), byPath);
  // The bare name is matched against modules already loaded before any folder is searched, even
  // when the flags allow only the application folder.
  EXPECT_EQ(LoadLibraryExW(L"Standin.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR), byPath);
  // The full-path load and the two bare-name loads give three references, and each free below
  // removes one.
  EXPECT_TRUE(FreeLibrary(byPath));
  EXPECT_EQ(GetModuleHandleW(L"standin"), byPath);
  EXPECT_TRUE(FreeLibrary(byPath));
  EXPECT_EQ(GetModuleHandleW(L"Standin.dll"), byPath);
  EXPECT_TRUE(FreeLibrary(byPath));
  EXPECT_EQ(GetModuleHandleW(L"Standin.dll"), nullptr);
  // After the third free the module is unloaded, and the bare name no longer reaches it through
  // any search.
  EXPECT_EQ(LoadLibraryW(L"Standin.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// Uses the WINAPI calling convention, like the exports it stands beside.
int WINAPI BuiltinProbe() { return 7; }

TEST_F(LoaderTest, Kernel32IsBuiltInWithTheExportsAreasRegister) {
  // Registered before the lookups, which expect GetProcAddress on kernel32.dll to find this name.
  winapi::RegisterBuiltinExport("kernel32.dll", "LoaderTestProbe", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&BuiltinProbe)));
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  // The name is matched without case, and without the .dll extension.
  EXPECT_EQ(GetModuleHandleW(L"KERNEL32"), kernel32);
  // LoadLibraryW returns the module already there and adds a reference, which the FreeLibrary at
  // the end balances.
  EXPECT_EQ(LoadLibraryW(L"Kernel32.dll"), kernel32);
  auto probe = As<int (*)()>(GetProcAddress(kernel32, "LoaderTestProbe"));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe(), 7);
  EXPECT_EQ(GetProcAddress(kernel32, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(kernel32));
}

}  // namespace
