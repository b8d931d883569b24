// Morvane.dll's Init called 100,000 times with two bases in turn, as a client that alternates
// AppIDs makes the service call it. Prints how far the process's anonymous resident memory
// moved from where it stood after the first calls; the target is within 1 MiB.
#include <windows.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ProcessStats.h"

namespace {

const int kCalls = 100000;
const long kWarmUpCalls = 100;
const long kTargetKiB = 1024;

typedef int (*InitFunction)(int);
typedef int (*FreeFunction)();

template <class Function>
Function Export(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

int main() {
  char directory[] = "/tmp/halvetor-initmemory-XXXXXX";
  if (!mkdtemp(directory)) return 1;
  setenv("HALVETOR_MACHINE", directory, 1);
  HMODULE morvane = LoadLibraryW(L"Morvane.dll");
  if (!morvane) {
    std::fprintf(stderr, "Morvane.dll not found\n");
    return 1;
  }
  auto init = Export<InitFunction>(morvane, "Init");
  auto freeLibrary = Export<FreeFunction>(morvane, "Free");
  for (long i = 0; i < kWarmUpCalls; ++i) init(i % 2 ? 200 : 101);
  const long before = bench::AnonymousResidentKiB();
  for (int i = 0; i < kCalls; ++i) init(i % 2 ? 200 : 101);
  const long after = bench::AnonymousResidentKiB();
  freeLibrary();
  FreeLibrary(morvane);
  std::filesystem::remove_all(directory);

  const long growth = after - before;
  std::printf("Init x %d, bases 101 and 200 in turn: anonymous resident memory %ld KiB -> %ld KiB\n", kCalls,
              before, after);
  std::printf("growth %ld KiB, target <= %ld KiB: %s\n", growth, kTargetKiB, growth <= kTargetKiB ? "met" : "MISSED");
  return growth <= kTargetKiB ? 0 : 1;
}
