// Captures one frame of the machine's first display through Skarvel.dll, with the mouse
// cursor drawn, and writes it as a PNG file:
//   SkarvelCapture.exe [file.png]        (default "capture.png" in the current directory)
// Skarvel.dll is loaded by name, as any capture program would load it.
#include <windows.h>
#include <dxgi1_2.h>

#include "SkarvelApi.h"

#include <machine/Png.h>

#include <cstdio>
#include <string>

namespace {

// One frame is waited for at most kAttempts times kTimeoutMs, so about five seconds before Acquire
// gives up.
const UINT kTimeoutMs = 1000;
const int kAttempts = 5;

// Keeps only the low byte of each wide character. The text must not be null.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// The first output attached to the desktop.
bool FirstDisplay(DXGI_OUTPUT_DESC* found) {
  // Walks the adapters and their outputs in enumeration order and stops at the first output
  // described as attached to the desktop. It returns false if the factory cannot be created or no
  // output qualifies.
  IDXGIFactory1* factory = NULL;
  if (FAILED(CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory)))) return false;
  bool ok = false;
  IDXGIAdapter1* adapter = NULL;
  // Because !ok is tested before EnumAdapters1, no further adapter or output is taken once one is
  // found.
  for (UINT a = 0; !ok && SUCCEEDED(factory->EnumAdapters1(a, &adapter)); ++a) {
    IDXGIOutput* output = NULL;
    for (UINT o = 0; !ok && SUCCEEDED(adapter->EnumOutputs(o, &output)); ++o) {
      ok = SUCCEEDED(output->GetDesc(found)) && found->AttachedToDesktop;
      output->Release();
    }
    adapter->Release();
  }
  factory->Release();
  return ok;
}

// One new frame with the cursor at its place on the display; NULL after saying why.
ID3D11Texture2D* Acquire(const SkarvelApi& api, void* handle, const DXGI_OUTPUT_DESC& display) {
  // The cursor is moved from desktop coordinates to the display's own. For example, a cursor at
  // (2000, 300) on a display whose top-left corner is (1920, 0) becomes (80, 300).
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    cursor.x -= display.DesktopCoordinates.left;
    cursor.y -= display.DesktopCoordinates.top;
    ID3D11Texture2D* copy = NULL;
    HRESULT hr = api.AcquireNextFrame(handle, kTimeoutMs, &copy, true, &cursor);
    if (hr == S_OK) return copy;
    // Any texture handed back with a result other than S_OK is released, so only a frame acquired
    // with S_OK reaches the caller.
    if (copy) copy->Release();
    // The result 2 and a wait timeout lead to another attempt. Any other result ends the capture
    // at once.
    if (hr != 2 && hr != DXGI_ERROR_WAIT_TIMEOUT) {
      std::fprintf(stderr, "SkarvelAcquireNextFrame failed: 0x%08X\n", static_cast<unsigned>(hr));
      return NULL;
    }
  }
  std::fprintf(stderr, "no new frame within %d attempts of %u ms\n", kAttempts, kTimeoutMs);
  return NULL;
}

// Maps the copied texture through the library and writes it using the mapped row pitch, which may
// be wider than the visible row. It then unmaps whether or not the write succeeded.
bool WriteFrame(const SkarvelApi& api, void* handle, ID3D11Texture2D* copy, const std::string& path) {
  D3D11_TEXTURE2D_DESC desc;
  copy->GetDesc(&desc);
  D3D11_MAPPED_SUBRESOURCE mapped;
  HRESULT hr = api.Map(handle, copy, &mapped);
  if (FAILED(hr)) {
    std::fprintf(stderr, "SkarvelMap failed: 0x%08X\n", static_cast<unsigned>(hr));
    return false;
  }
  std::string error;
  bool written = machine::WritePng(path, static_cast<const uint8_t*>(mapped.pData), desc.Width, desc.Height,
                                   mapped.RowPitch, &error);
  api.Unmap(handle, copy);
  if (!written) std::fprintf(stderr, "%s\n", error.c_str());
  return written;
}

// The steps run in this order: find the display, Init, Acquire, WriteFrame, release the texture,
// then Destroy. Destroy runs whether or not a frame was obtained.
int Capture(const SkarvelApi& api, const std::string& path) {
  DXGI_OUTPUT_DESC display;
  if (!FirstDisplay(&display)) {
    std::fprintf(stderr, "the machine has no display\n");
    return 1;
  }
  void* handle = NULL;
  if (!api.Init(&handle, display.Monitor)) {
    std::fprintf(stderr, "SkarvelInit failed for %s (the debugger output says why)\n",
                 Narrow(display.DeviceName).c_str());
    return 1;
  }
  ID3D11Texture2D* copy = Acquire(api, handle, display);
  bool written = copy && WriteFrame(api, handle, copy, path);
  if (copy) copy->Release();
  api.Destroy(handle);
  if (!written) return 1;
  // The cursor is read again after the capture, so the position printed can differ from the one
  // drawn into the frame.
  POINT cursor = {0, 0};
  GetCursorPos(&cursor);
  std::printf("wrote %s: %s, %ld x %ld, cursor at (%ld, %ld)\n", path.c_str(), Narrow(display.DeviceName).c_str(),
              static_cast<long>(display.DesktopCoordinates.right - display.DesktopCoordinates.left),
              static_cast<long>(display.DesktopCoordinates.bottom - display.DesktopCoordinates.top),
              static_cast<long>(cursor.x - display.DesktopCoordinates.left),
              static_cast<long>(cursor.y - display.DesktopCoordinates.top));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string path = argc > 1 ? Narrow(argv[1]) : "capture.png";
  HMODULE library = LoadLibraryW(L"Skarvel.dll");
  if (!library) {
    std::fprintf(stderr, "cannot load Skarvel.dll: error %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  SkarvelApi api;
  int result = 1;
  // The library is freed only after Capture returns, because the functions in api point into it.
  if (api.Load(library))
    result = Capture(api, path);
  else
    std::fprintf(stderr, "Skarvel.dll lacks an export\n");
  FreeLibrary(library);
  return result;
}
