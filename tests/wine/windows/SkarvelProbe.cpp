// A host for Skarvel.dll under Wine: loads it, opens the primary monitor and takes one frame,
// printing what each step returned, for the Wine suite to check.
#include <windows.h>

#include <cstdio>

namespace {

using InitFunction = bool (*)(void**, HMONITOR);
using DestroyFunction = void (*)(void*);
using AcquireFunction = HRESULT (*)(void*, UINT, void**, bool, const POINT*);

}  // namespace

int wmain() {
  HMODULE library = LoadLibraryW(L"Skarvel.dll");
  std::printf("load %s\n", library ? "ok" : "failed");
  if (!library) return 1;
  auto init = reinterpret_cast<InitFunction>(reinterpret_cast<void*>(GetProcAddress(library, "SkarvelInit")));
  auto destroy = reinterpret_cast<DestroyFunction>(reinterpret_cast<void*>(GetProcAddress(library, "SkarvelDestroy")));
  auto acquire =
      reinterpret_cast<AcquireFunction>(reinterpret_cast<void*>(GetProcAddress(library, "SkarvelAcquireNextFrame")));
  if (!init || !destroy || !acquire) return 1;
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  std::printf("monitor %s\n", monitor ? "found" : "none");
  void* handle = nullptr;
  bool opened = init(&handle, monitor);
  std::printf("init %s\n", opened ? "true" : "false");
  if (opened) {
    void* frame = nullptr;
    std::printf("acquire 0x%08lx\n", static_cast<unsigned long>(acquire(handle, 100, &frame, false, nullptr)));
    destroy(handle);
  }
  return 0;
}
