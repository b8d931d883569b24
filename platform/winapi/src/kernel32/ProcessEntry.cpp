// The process entry: converts the arguments to wide text and calls the program's wmain.
#include <windows.h>

#include <machine/ServiceManager.h>

#include <cstdlib>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv);

namespace {

std::wstring Widen(const char* text) {
  int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (size <= 1) return std::wstring();
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], size);
  wide.resize(static_cast<size_t>(size - 1));
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  // A service process takes its launch record before anything it starts could inherit it.
  machine::ServiceManager::TakeLaunch();
  // The command line the starter gave is this process's own; its children get theirs.
  GetCommandLineW();
  ::unsetenv("HALVETOR_COMMAND_LINE");
  std::vector<std::wstring> wide;
  for (int i = 0; i < argc; ++i) wide.push_back(Widen(argv[i]));
  std::vector<wchar_t*> pointers;
  for (auto& arg : wide) pointers.push_back(&arg[0]);
  pointers.push_back(nullptr);
  return wmain(argc, pointers.data());
}
