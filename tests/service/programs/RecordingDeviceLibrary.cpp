// A stand-in for the device library that records every call the service makes. Copied
// beside a service program (or loaded by path) under the library's name "Morvane.dll", it
// appends one line per call to "Morvane.calls" in its own folder:
//   Init <baseSerial>
//   SetupAudioFormatRange <min> <max>
//   SetupVideoFormat <index> <count> <size> <count x size record bytes in hex>
//   ActivateDevice <kind> <index> <"n" and the name's bytes in hex, "-" for none> <callback>
//                  <context>
//   DeactivateDevice <kind> <index>
// and the exports the service binds but does not call: their name and arguments.
// ActivateDevice answers the numbers of "Morvane.results" in its folder in turn, the last
// one again once they are used up; 1 without the file. Built in variants that leave one
// export out (RECORDER_OMIT_SETUP_VIDEO, RECORDER_OMIT_ACTIVATE, RECORDER_OMIT_INIT,
// RECORDER_OMIT_AUDIO_RANGE, RECORDER_OMIT_DEACTIVATE).
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#define RECORDER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
size_t g_activations = 0;

std::string OwnFolder() {
  Dl_info info = {};
  static int anchor;
  if (!::dladdr(&anchor, &info) || !info.dli_fname) return ".";
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string Hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

void Record(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::ofstream out(OwnFolder() + "/Morvane.calls", std::ios::app | std::ios::binary);
  out << line << "\n";
}

template <class... Values>
void RecordCall(const char* name, Values... values) {
  std::ostringstream line;
  line << name;
  ((line << ' ' << values), ...);
  Record(line.str());
}

[[maybe_unused]] int NextActivationResult() {
  std::lock_guard<std::mutex> hold(g_lock);
  std::ifstream in(OwnFolder() + "/Morvane.results");
  std::vector<int> results;
  int value = 0;
  while (in >> value) results.push_back(value);
  size_t call = g_activations++;
  if (results.empty()) return 1;
  return results[call < results.size() ? call : results.size() - 1];
}

}  // namespace

typedef void (*DeviceEventCallback)(int kind, int index, int eventIndex, void* context);

#ifndef RECORDER_OMIT_INIT
RECORDER_EXPORT int Init(int baseSerial) {
  RecordCall("Init", baseSerial);
  return 1;
}
#endif

RECORDER_EXPORT int Free() {
  RecordCall("Free");
  return 1;
}

RECORDER_EXPORT bool RemoveAllMorvanes() {
  RecordCall("RemoveAllMorvanes");
  return true;
}

RECORDER_EXPORT int GetVCamFriendlyName(int index, char* buffer, int size) {
  RecordCall("GetVCamFriendlyName", index, size);
  return -1;
}

#ifndef RECORDER_OMIT_SETUP_VIDEO
RECORDER_EXPORT int SetupVideoFormat(int index, int count, int size, const void* records) {
  size_t bytes = count > 0 && size > 0 && records ? static_cast<size_t>(count) * size : 0;
  RecordCall("SetupVideoFormat", index, count, size, bytes ? Hex(records, bytes) : "-");
  return 1;
}
#endif

#ifndef RECORDER_OMIT_AUDIO_RANGE
RECORDER_EXPORT int SetupAudioFormatRange(int minSampleRate, int maxSampleRate) {
  RecordCall("SetupAudioFormatRange", minSampleRate, maxSampleRate);
  return 1;
}
#endif

RECORDER_EXPORT int GetNumDevices(int kind) {
  RecordCall("GetNumDevices", kind);
  return 0;
}

#ifndef RECORDER_OMIT_ACTIVATE
RECORDER_EXPORT int ActivateDevice(int kind, int index, const char* name,
                                   DeviceEventCallback callback, void* context) {
  std::string text = name ? "n" + Hex(name, std::char_traits<char>::length(name)) : "-";
  RecordCall("ActivateDevice", kind, index, text, callback ? "callback" : "nocallback",
             context ? "context" : "nocontext");
  return NextActivationResult();
}
#endif

#ifndef RECORDER_OMIT_DEACTIVATE
RECORDER_EXPORT int DeactivateDevice(int kind, int index) {
  RecordCall("DeactivateDevice", kind, index);
  return 1;
}
#endif

RECORDER_EXPORT int GetImageFormat(int index, void* out) {
  RecordCall("GetImageFormat", index);
  return -1;
}

RECORDER_EXPORT int GetMicFormat(int index, void* out) {
  RecordCall("GetMicFormat", index);
  return -1;
}

RECORDER_EXPORT int GetSpkFormat(int index, void* out) {
  RecordCall("GetSpkFormat", index);
  return -1;
}

RECORDER_EXPORT int PushImage(int index, const void* data, uint32_t length, int64_t time) {
  RecordCall("PushImage", index, length, time);
  return -1;
}

RECORDER_EXPORT int PushAudio(int index, const void* data, uint32_t length) {
  RecordCall("PushAudio", index, length);
  return -1;
}

RECORDER_EXPORT int PullAudio(int index, void* buffer, uint32_t length, uint32_t* received) {
  RecordCall("PullAudio", index, length);
  return -1;
}
