#include "VideoInputDevices.h"

#include <atlbase.h>
#include <corecrt_wstdlib.h>

#include "SerialField.h"

namespace {

const wchar_t kCameraFilterMarker[] = L"{829255ef-ab1d-438f-a079-ed76d5ebe347}";
// The longest narrow path, with its terminating zero.
const int kPathBytes = 512;

bool DisplayName(IMoniker* moniker, std::wstring& name) {
  LPOLESTR text = nullptr;
  if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &text)) || text == nullptr) return false;
  name = text;
  CoTaskMemFree(text);
  return true;
}

// Through the current C locale, as the paths are compared later.
bool Narrow(const std::wstring& wide, std::string& narrow) {
  char buffer[kPathBytes];
  size_t converted = 0;
  if (wcstombs_s(&converted, buffer, sizeof buffer, wide.c_str(), _TRUNCATE) != 0) return false;
  narrow = buffer;
  return true;
}

}  // namespace

HRESULT CreateVideoInputEnumerator(IEnumMoniker** enumerator) {
  *enumerator = nullptr;
  CComPtr<ICreateDevEnum> devices;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devices));
  if (FAILED(hr)) return hr;
  hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, enumerator, 0);
  if (hr == S_FALSE) {
    if (*enumerator) (*enumerator)->Release();
    *enumerator = nullptr;
    return E_FAIL;  // an empty category
  }
  return hr;
}

int ListCameraPaths(std::string* paths, int max) {
  CComPtr<IEnumMoniker> monikers;
  if (FAILED(CreateVideoInputEnumerator(&monikers)) || !monikers) return -1;
  int count = 0;
  CComPtr<IMoniker> moniker;
  while (count < max && monikers->Next(1, &moniker, nullptr) == S_OK) {
    std::wstring name;
    if (DisplayName(moniker, name) && name.find(kCameraFilterMarker) != std::wstring::npos &&
        Narrow(name, paths[count]))
      ++count;
    moniker.Release();
  }
  return count;
}

const std::string* FindCameraPath(const std::string* paths, int count, int serial) {
  for (int i = 0; i < count; ++i) {
    std::wstring wide(paths[i].begin(), paths[i].end());  // widened byte by byte
    size_t marker = wide.find(L"vcam");
    if (marker != std::wstring::npos && SerialFieldContains(wide, marker, serial)) return &paths[i];
  }
  return nullptr;
}

bool BindCaptureFilter(const std::string& path, IBaseFilter** filter) {
  *filter = nullptr;
  CComPtr<IEnumMoniker> monikers;
  if (FAILED(CreateVideoInputEnumerator(&monikers)) || !monikers) return false;
  CComPtr<IMoniker> moniker;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    std::wstring name;
    std::string narrow;
    if (DisplayName(moniker, name) && Narrow(name, narrow) && narrow == path) {
      HRESULT hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
      if (FAILED(hr)) *filter = nullptr;
      return SUCCEEDED(hr) && *filter != nullptr;
    }
    moniker.Release();
  }
  return false;
}
