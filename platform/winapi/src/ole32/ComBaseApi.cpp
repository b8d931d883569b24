// COM apartments, object creation and task memory.
#include <objbase.h>

#include <atomic>
#include <cstdlib>

#include "shared/ComSecurity.h"
#include "shared/InprocClass.h"

extern "C" const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
extern "C" const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

constexpr DWORD kKnownInitFlags =
    COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

// Threads initialised for the multithreaded apartment; while there is one, every thread of
// the process may use COM in it without initialising (the implicit multithreaded apartment).
std::atomic<int> multithreadedThreads{0};

// The calling thread's apartment: how often it was initialised and for which model.
struct Apartment {
  int initCount = 0;
  bool singleThreaded = false;

  ~Apartment() {
    // A thread that ends without uninitialising leaves its apartment all the same.
    if (initCount > 0 && !singleThreaded) --multithreadedThreads;
  }
};

thread_local Apartment apartment;

}  // namespace

namespace winapi {

bool ComUsable() { return apartment.initCount > 0 || multithreadedThreads > 0; }

}  // namespace winapi

HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved || (dwCoInit & ~kKnownInitFlags)) return E_INVALIDARG;
  bool singleThreaded = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
  if (apartment.initCount > 0) {
    if (apartment.singleThreaded != singleThreaded) return RPC_E_CHANGED_MODE;
    ++apartment.initCount;
    return S_FALSE;
  }
  apartment.initCount = 1;
  apartment.singleThreaded = singleThreaded;
  if (!singleThreaded) ++multithreadedThreads;
  return S_OK;
}

HRESULT WINAPI CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void WINAPI CoUninitialize() {
  if (apartment.initCount == 0) return;
  if (--apartment.initCount == 0 && !apartment.singleThreaded) --multithreadedThreads;
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!winapi::ComUsable()) return CO_E_NOTINITIALIZED;
  // Every class here has an in-process server only.
  if (!(dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  for (const winapi::InprocClass& entry : winapi::InprocClasses()) {
    if (!IsEqualCLSID(*entry.clsid, rclsid)) continue;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    return entry.create(riid, ppv);
  }
  return REGDB_E_CLASSNOTREG;
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }

void WINAPI CoTaskMemFree(LPVOID pv) { std::free(pv); }
