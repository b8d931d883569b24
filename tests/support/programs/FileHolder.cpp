// Holds a file open for a test: FileHolder <Windows path> <access> <share> opens it with
// CreateFileW (access and share as numbers, OPEN_ALWAYS), prints "held" or "failed <error>"
// and keeps it open until its standard input ends.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t* argv[]) {
  if (argc != 4) return 2;
  DWORD access = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 0));
  DWORD share = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 0));
  HANDLE file = CreateFileW(argv[1], access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("failed %u\n", static_cast<unsigned>(GetLastError()));
    std::fflush(stdout);
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  CloseHandle(file);
  return 0;
}
