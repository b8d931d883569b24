// Another process of the machine for the device stack's tests, using only the Windows API:
//   plug <hardware id> <serial>, unplug <serial>   asks the bus driver; exit code 0 when it agreed
//   video                                          the video-input display names, one a line
//   endpoints                                      "<id> <state>" of every audio endpoint
//   hold-events <serial> <milliseconds>            gives the camera filter three events, prints
//                                                  "ready", then the index of the first signalled
//                                                  one; exit code 2 when none came in time
//   --help                                         this text; a usage error exits with 2
// Any failure prints one line naming the machine and the system's text of the error, and exits
// with 1.
#include <windows.h>

#include <dshow.h>
#include <mmdeviceapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DriverRecords.h"

namespace {

const GUID kCameraSet = {0xCB043957, 0x7B35, 0x456E, {0x9B, 0x61, 0x55, 0x13, 0x93, 0x0F, 0x4D, 0x8E}};

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// The machine, as the messages name it.
std::string MachineName() {
  WCHAR path[1024];
  DWORD length = GetEnvironmentVariableW(L"HALVETOR_MACHINE", path, 1024);
  return length > 0 && length < 1024 ? "the machine in " + Narrow(path) : "the default machine";
}

// One line: what failed, on which machine, and why in the system's words.
int Fail(const std::string& what, DWORD code) {
  WCHAR text[512];
  std::string reason = "error " + std::to_string(code);
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                512, nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n')) text[--length] = L'\0';
  if (length > 0) reason = Narrow(text) + " (" + reason + ")";
  std::fprintf(stderr, "DeviceClient.exe: %s failed on %s: %s\n", what.c_str(), MachineName().c_str(),
               reason.c_str());
  return 1;
}

int FailResult(const std::string& what, HRESULT result) {
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return Fail(what, HRESULT_CODE(result));
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  std::fprintf(stderr, "DeviceClient.exe: %s failed on %s: HRESULT %s\n", what.c_str(), MachineName().c_str(), code);
  return 1;
}

// Calls visit with each video-input moniker and its display name until it returns true; the
// failure of the enumeration, or S_OK.
template <class Visit>
HRESULT ForEachMoniker(Visit visit) {
  ICreateDevEnum* enumerator = nullptr;
  HRESULT result = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                    reinterpret_cast<void**>(&enumerator));
  if (FAILED(result)) return result;
  IEnumMoniker* monikers = nullptr;
  result = enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
  if (result == S_OK) {
    IMoniker* moniker = nullptr;
    bool done = false;
    while (!done && monikers->Next(1, &moniker, nullptr) == S_OK) {
      LPOLESTR name = nullptr;
      moniker->GetDisplayName(nullptr, nullptr, &name);
      done = visit(moniker, Narrow(name));
      CoTaskMemFree(name);
      moniker->Release();
    }
    monikers->Release();
  }
  enumerator->Release();
  // S_FALSE: the category has no devices.
  return FAILED(result) ? result : S_OK;
}

int ListVideo() {
  HRESULT result = ForEachMoniker([](IMoniker*, const std::string& name) {
    std::printf("%s\n", name.c_str());
    return false;
  });
  return FAILED(result) ? FailResult("listing the video-input devices", result) : 0;
}

int ListEndpoints() {
  IMMDeviceEnumerator* enumerator = nullptr;
  HRESULT result = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                                    reinterpret_cast<void**>(&enumerator));
  if (FAILED(result)) return FailResult("listing the audio endpoints", result);
  IMMDeviceCollection* collection = nullptr;
  result = enumerator->EnumAudioEndpoints(eAll, DEVICE_STATEMASK_ALL, &collection);
  if (result == S_OK) {
    UINT count = 0;
    collection->GetCount(&count);
    for (UINT i = 0; i < count; ++i) {
      IMMDevice* device = nullptr;
      collection->Item(i, &device);
      LPWSTR id = nullptr;
      DWORD state = 0;
      device->GetId(&id);
      device->GetState(&state);
      std::printf("%s %lu\n", Narrow(id).c_str(), static_cast<unsigned long>(state));
      CoTaskMemFree(id);
      device->Release();
    }
    collection->Release();
  }
  enumerator->Release();
  return FAILED(result) ? FailResult("listing the audio endpoints", result) : 0;
}

int HoldEvents(const std::string& serial, DWORD milliseconds) {
  IKsPropertySet* properties = nullptr;
  HRESULT listed = ForEachMoniker([&](IMoniker* moniker, const std::string& name) {
    if (name.find("vcam") == std::string::npos || name.find("&" + serial + "#") == std::string::npos) return false;
    IBaseFilter* filter = nullptr;
    if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)))) {
      filter->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&properties));
      filter->Release();
    }
    return true;
  });
  if (FAILED(listed)) return FailResult("listing the video-input devices", listed);
  if (!properties) return Fail("finding the camera with serial " + serial, ERROR_FILE_NOT_FOUND);
  HANDLE events[3];
  for (HANDLE& event : events) event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::vector<uint8_t> record = test_support::EventHandleRecord(events);
  HRESULT given = properties->Set(kCameraSet, 2, nullptr, 0, record.data(), static_cast<DWORD>(record.size()));
  if (FAILED(given)) return FailResult("giving the camera its events", given);
  std::printf("ready\n");
  std::fflush(stdout);
  DWORD signalled = WaitForMultipleObjects(3, events, FALSE, milliseconds);
  properties->Release();
  if (signalled > WAIT_OBJECT_0 + 2) return 2;
  std::printf("%lu\n", static_cast<unsigned long>(signalled - WAIT_OBJECT_0));
  return 0;
}

const char kUsage[] =
    "usage: DeviceClient.exe plug HARDWARE_ID SERIAL | unplug SERIAL | video | endpoints |"
    " hold-events SERIAL MILLISECONDS\n"
    "  on the machine of HALVETOR_MACHINE or the default; exit status 0 when it worked, 1 when it failed\n"
    "  (a line on standard error says why), 2 for a usage error\n";

// A decimal number that fits 32 bits, all of the text.
bool Number(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long long parsed = std::stoull(text);
  if (parsed > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("%s", kUsage);
    return 0;
  }
  uint32_t number = 0;
  bool plug = args.size() == 3 && args[0] == "plug" && Number(args[2], &number);
  bool unplug = args.size() == 2 && args[0] == "unplug" && Number(args[1], &number);
  bool list = args.size() == 1 && (args[0] == "video" || args[0] == "endpoints");
  bool hold = args.size() == 3 && args[0] == "hold-events" && Number(args[2], &number);
  if (!plug && !unplug && !list && !hold) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int result = 0;
  if (plug || unplug) {
    DWORD answer = plug ? test_support::SendToBus(0x2A4000, test_support::BusPlugInRecord(number, args[1]))
                        : test_support::SendToBus(0x2A4004, test_support::BusUnplugRecord(number));
    result = answer == ERROR_SUCCESS ? 0 : Fail(args[0] + " " + std::to_string(number) + " through the bus driver", answer);
  } else if (args[0] == "video") {
    result = ListVideo();
  } else if (args[0] == "endpoints") {
    result = ListEndpoints();
  } else {
    result = HoldEvents(args[1], static_cast<DWORD>(number));
  }
  CoUninitialize();
  return result;
}
