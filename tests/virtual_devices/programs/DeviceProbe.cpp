// Another process of the machine, looking at the virtual devices as their consumers do.
//   DeviceProbe.exe list            the video-input devices (DirectShow) and the audio endpoints
//                                   (Core Audio) of the machine, one per line
//   DeviceProbe.exe frame <serial>  the last frame the camera of that bus serial delivered, as
//                                   "<frames> <timestamp> <bytes> <checksum>"
#include <windows.h>
#include <dshow.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>
#include <propidl.h>

#include <machine/Devices.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Keeps ASCII characters and turns every other UTF-16 unit into '?', so every printed line stays
// ASCII. A null pointer gives an empty string.
std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; text && *text; ++text) narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return narrow;
}

// Prints the display name of each moniker in DirectShow's video-input category. An empty category
// yields a result other than S_OK, so that case prints nothing.
void ListVideoInputDevices() {
  ICreateDevEnum* devices = nullptr;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              reinterpret_cast<void**>(&devices))))
    return;
  IEnumMoniker* monikers = nullptr;
  if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) == S_OK) {
    IMoniker* moniker = nullptr;
    // Each call to Next with a count of 1 hands over one reference, which is released after the
    // name is printed.
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
      LPOLESTR name = nullptr;
      if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &name))) {
        std::printf("camera %s\n", Narrow(name).c_str());
        CoTaskMemFree(name);
      }
      moniker->Release();
    }
    monikers->Release();
  }
  devices->Release();
}

// Gives the endpoint's device description, or an empty string when the store cannot be opened or
// the value is not a wide string.
std::string Description(IMMDevice* endpoint) {
  IPropertyStore* store = nullptr;
  if (FAILED(endpoint->OpenPropertyStore(STGM_READ, &store))) return std::string();
  PROPVARIANT value;
  // Initialising first keeps the PropVariantClear below valid when GetValue fails.
  PropVariantInit(&value);
  std::string text;
  if (SUCCEEDED(store->GetValue(PKEY_Device_DeviceDesc, &value)) && value.vt == VT_LPWSTR)
    text = Narrow(value.pwszVal);
  PropVariantClear(&value);
  store->Release();
  return text;
}

void ListAudioEndpoints() {
  IMMDeviceEnumerator* devices = nullptr;
  if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                              reinterpret_cast<void**>(&devices))))
    return;
  // Capture endpoints are listed before render endpoints. DEVICE_STATEMASK_ALL includes endpoints
  // in every state, and each endpoint's state is printed as a number.
  for (EDataFlow flow : {eCapture, eRender}) {
    IMMDeviceCollection* endpoints = nullptr;
    if (FAILED(devices->EnumAudioEndpoints(flow, DEVICE_STATEMASK_ALL, &endpoints))) continue;
    UINT count = 0;
    endpoints->GetCount(&count);
    for (UINT i = 0; i < count; ++i) {
      IMMDevice* endpoint = nullptr;
      if (FAILED(endpoints->Item(i, &endpoint))) continue;
      LPWSTR id = nullptr;
      DWORD state = 0;
      endpoint->GetId(&id);
      endpoint->GetState(&state);
      // Each line has the form "capture|render <state> <id>|<description>", with the bar
      // separating the endpoint id from its description.
      std::printf("%s %lu %s|%s\n", flow == eCapture ? "capture" : "render", static_cast<unsigned long>(state),
                  Narrow(id).c_str(), Description(endpoint).c_str());
      CoTaskMemFree(id);
      endpoint->Release();
    }
    endpoints->Release();
  }
  devices->Release();
}

// Returns 1 when the machine has no frame for that serial. Otherwise it prints the frame count,
// the timestamp, the byte count and the 64-bit checksum as 16 hex digits. An empty frame leaves
// the checksum at its starting value.
int PrintFrame(uint32_t serial) {
  machine::CameraFrame frame;
  if (!machine::Devices::Current().ReadCameraFrame(serial, &frame)) return 1;
  uint64_t checksum = 1469598103934665603ull;  // FNV-1a over the frame's bytes
  for (uint8_t byte : frame.data) checksum = (checksum ^ byte) * 1099511628211ull;
  std::printf("%llu %lld %zu %016llx\n", static_cast<unsigned long long>(frame.frameCount),
              static_cast<long long>(frame.timestamp), frame.data.size(), static_cast<unsigned long long>(checksum));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string command = argc > 1 ? Narrow(argv[1]) : std::string();
  // The serial is parsed in base 10, so text that is not a number becomes serial 0. The frame path
  // runs without starting COM.
  if (command == "frame" && argc > 2) return PrintFrame(static_cast<uint32_t>(std::wcstoul(argv[2], nullptr, 10)));
  // Exit status 2 covers a missing or unknown command and also "frame" given without a serial.
  if (command != "list") return 2;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ListVideoInputDevices();
  ListAudioEndpoints();
  CoUninitialize();
  return 0;
}
