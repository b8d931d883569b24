// Virtual device activation through the device library "Morvane.dll", bound at run time.
#include <winsock2.h>
#include <windows.h>

#include <talk_base/Logging.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "QvWin32Service.h"
#include "VideoFormatRecord.h"

namespace {

// The library's exports, plain C functions.
typedef void (*DeviceEventCallback)(int kind, int index, int eventIndex, void* context);
// Each typedef must match the export of the same name exactly, because GetProcAddress looks up
// only the name. InitFunction receives the AppID as its base serial.
typedef int (*InitFunction)(int baseSerial);
typedef int (*FreeFunction)();
typedef bool (*RemoveAllFunction)();
typedef int (*FriendlyNameFunction)(int index, char* buffer, int size);
typedef int (*SetupVideoFormatFunction)(int index, int count, int size, const void* records);
typedef int (*SetupAudioFormatRangeFunction)(int minSampleRate, int maxSampleRate);
typedef int (*GetNumDevicesFunction)(int kind);
// The callers in this file always pass a null callback and a null context.
typedef int (*ActivateDeviceFunction)(int kind, int index, const char* name,
                                      DeviceEventCallback callback, void* context);
typedef int (*DeactivateDeviceFunction)(int kind, int index);
typedef int (*GetFormatFunction)(int index, void* out);
typedef int (*PushImageFunction)(int index, const void* data, uint32_t length, int64_t time);
typedef int (*PushAudioFunction)(int index, const void* data, uint32_t length);
typedef int (*PullAudioFunction)(int index, void* buffer, uint32_t length, uint32_t* received);

// One binding per process, made by the first service object.
struct DeviceLibrary {
  // Stays null until a load succeeds; BindDeviceLibrary and UnbindDeviceLibrary test it to tell
  // whether the library is bound.
  HMODULE module;
  // Each pointer stays null when its export is missing, so every command checks the pointers it
  // calls.
  InitFunction Init;
  FreeFunction Free;
  RemoveAllFunction RemoveAllMorvanes;
  FriendlyNameFunction GetVCamFriendlyName;
  SetupVideoFormatFunction SetupVideoFormat;
  SetupAudioFormatRangeFunction SetupAudioFormatRange;
  GetNumDevicesFunction GetNumDevices;
  ActivateDeviceFunction ActivateDevice;
  DeactivateDeviceFunction DeactivateDevice;
  GetFormatFunction GetImageFormat;
  GetFormatFunction GetMicFormat;
  GetFormatFunction GetSpkFormat;
  PushImageFunction PushImage;
  PushAudioFunction PushAudio;
  PullAudioFunction PullAudio;
};

// Zero-initialised, so the module and every function pointer start null. One instance is shared by
// every service object in the process.
DeviceLibrary g_deviceLibrary = {};

// Looks the name up in the bound module; a missing export leaves the pointer null.
template <class Function>
void Resolve(const char* name, Function* function) {
  // Through the generic function type, which any function pointer converts to and back.
  *function = reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(g_deviceLibrary.module, name)));
}

const char kErrorCode[] = "ErrorCode";
// Key that carries ActivateDevice's own return value, next to ErrorCode.
const char kResult[] = "Result";
const char kCameraTag[] = "QvWin32Service::UVCActivateDevice: ";
const char kMicSpkTag[] = "QvWin32Service::UVCActivateMicSpk: ";

// ErrorCode of the device commands.
const int32_t kActivationRan = 0;
// An export that the command needs is not bound.
const int32_t kLibraryMissing = -1;
// Index is absent, or is 16 or more.
const int32_t kNoIndex = -2;
const int32_t kNoAnnotator = -3;
// AppID is absent, too large or would give serial 0, or no video format was selected.
const int32_t kNoAppIdOrFormat = -4;
// Both sample-rate codes apply to the camera only; the microphone and speaker fall back to
// kDefaultSampleRate.
const int32_t kNoMinSampleRate = -5;
const int32_t kNoMaxSampleRate = -6;

// The library has 16 devices of each kind, and its bus serials (AppID + Index, + 16 for a
// microphone, + 32 for a speaker) are 32-bit signed numbers: larger values are refused.
const uint32_t kIndexCount = 16;
// 2147483647 - 15 - 32 = 2147483600, so the highest serial, a speaker at Index 15, is 2147483600 +
// 15 + 32 = 0x7FFFFFFF.
const uint32_t kHighestAppId = 0x7FFFFFFFu - (kIndexCount - 1) - 32;

// Used for the microphone and the speaker when a rate is not given.
const uint32_t kDefaultSampleRate = 48000;
const int kActivationAttempts = 3;

// descriptionKey names the argument holding this format's own description. flagKey names the
// boolean argument that selects the format under the common description. The remaining fields are
// passed unchanged to AddVideoFormats.
struct VideoFormat {
  const char* descriptionKey;
  const char* flagKey;
  GUID subtype;
  // 1 for the uncompressed formats in the table, 0 for MJPG and H264.
  uint32_t fixedSizeSamples;
  uint16_t bitCount;
  // The FOURCC of the format, 0 for the two RGB entries.
  uint32_t compression;
};

// Packs the first character into the lowest byte: FourCc('I','4','2','0') is 0x49 | 0x34 << 8 |
// 0x32 << 16 | 0x30 << 24 = 0x30323449.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// The media subtype of a FOURCC format.
constexpr GUID FourCcSubtype(uint32_t fourCc) {
  // The FOURCC becomes the first field of the GUID; the remaining fields are the same for every
  // format.
  return {fourCc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

const uint32_t kI420 = FourCc('I', '4', '2', '0');
const uint32_t kMjpg = FourCc('M', 'J', 'P', 'G');
const uint32_t kH264 = FourCc('H', '2', '6', '4');
const uint32_t kNv12 = FourCc('N', 'V', '1', '2');
const uint32_t kYuy2 = FourCc('Y', 'U', 'Y', '2');

// In the order in which they are looked at and their records appended.
const VideoFormat kVideoFormats[] = {
    {"QV_UVC_RGB24_DESC", "RGB24",
     {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, 1, 24, 0},
    {"QV_UVC_RGB32_DESC", "RGB32",
     {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, 1, 32, 0},
    {"QV_UVC_I420_DESC", "I420", FourCcSubtype(kI420), 1, 12, kI420},
    {"QV_UVC_MJPG_DESC", "MJPG", FourCcSubtype(kMjpg), 0, 24, kMjpg},
    {"QV_UVC_H264_DESC", "H264", FourCcSubtype(kH264), 0, 16, kH264},
    {"QV_UVC_NV12_DESC", "NV12", FourCcSubtype(kNv12), 1, 12, kNv12},
    {"QV_UVC_YUY2_DESC", "YUY2", FourCcSubtype(kYuy2), 1, 16, kYuy2},
};
const size_t kVideoFormatCount = sizeof(kVideoFormats) / sizeof(kVideoFormats[0]);

bool IsGiven(QvDictionary& args, const char* key) { return args[key] != QvObjNil; }

// Bus serial 0 is the bus driver's "every device": the first camera of AppID 0 (Index 0) would
// unplug every device of every program. Microphones and speakers lie 16 and 32 higher.
bool WouldBeSerialZero(int kind, uint32_t appId, QvDictionary& args) {
  // For a camera with AppID 0 and Index 0 this is true. AppID 0 with Index 1 gives serial 1, and a
  // microphone at AppID 0, Index 0 gives 16, so neither is refused. An absent Index returns false
  // here and is reported later by ReadDeviceTarget.
  if (kind != kCameraDevice || appId != 0 || !IsGiven(args, "Index")) return false;
  return args["Index"].ToUInt32() == 0;
}

// The value's text form; text is read in place, however long, other values are formatted
// into storage.
std::string_view TextForm(const QvObj& value, std::string* storage) {
  // A string is viewed in place. A null string or any other type is formatted into storage, and
  // the view is then valid only as long as storage.
  if (value.GetType() == OT_STR && value.GetString()) return value.GetString();
  *storage = value.ToString();
  return *storage;
}

void ReplyError(QvDictionary& results, int32_t errorCode) {
  results[kErrorCode] = QvObj(errorCode);
}

// The device's index and name, both required.
bool ReadDeviceTarget(QvDictionary& args, QvDictionary& results, uint32_t* index,
                      std::string* annotator) {
  // Checks run in a fixed order: an absent Index or one of 16 or more gives kNoIndex, and an
  // absent Annotator gives kNoAnnotator.
  if (!IsGiven(args, "Index")) {
    ReplyError(results, kNoIndex);
    return false;
  }
  *index = args["Index"].ToUInt32();
  if (*index >= kIndexCount) {
    ReplyError(results, kNoIndex);
    return false;
  }
  if (!IsGiven(args, "Annotator")) {
    ReplyError(results, kNoAnnotator);
    return false;
  }
  *annotator = args["Annotator"].GetString();
  return true;
}

}  // namespace

// Repeat calls do nothing once a load has succeeded. A failed load leaves every pointer null, so a
// later call tries the load again.
void QvWin32Service::BindDeviceLibrary() {
  if (g_deviceLibrary.module) return;
  // By its bare name, but only beside the program and in the system directory: the service
  // runs as the local system, and the current directory and PATH may be writable by others.
  g_deviceLibrary.module = LoadLibraryExW(
      L"Morvane.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!g_deviceLibrary.module) return;
  // Each export is resolved on its own; a missing one stays null while the others bind.
  Resolve("Init", &g_deviceLibrary.Init);
  Resolve("Free", &g_deviceLibrary.Free);
  Resolve("RemoveAllMorvanes", &g_deviceLibrary.RemoveAllMorvanes);
  Resolve("GetVCamFriendlyName", &g_deviceLibrary.GetVCamFriendlyName);
  Resolve("SetupVideoFormat", &g_deviceLibrary.SetupVideoFormat);
  Resolve("SetupAudioFormatRange", &g_deviceLibrary.SetupAudioFormatRange);
  Resolve("GetNumDevices", &g_deviceLibrary.GetNumDevices);
  Resolve("ActivateDevice", &g_deviceLibrary.ActivateDevice);
  Resolve("DeactivateDevice", &g_deviceLibrary.DeactivateDevice);
  Resolve("GetImageFormat", &g_deviceLibrary.GetImageFormat);
  Resolve("GetMicFormat", &g_deviceLibrary.GetMicFormat);
  Resolve("GetSpkFormat", &g_deviceLibrary.GetSpkFormat);
  Resolve("PushImage", &g_deviceLibrary.PushImage);
  Resolve("PushAudio", &g_deviceLibrary.PushAudio);
  Resolve("PullAudio", &g_deviceLibrary.PullAudio);
}

// Frees the module and resets every pointer to null, so IsActivateDeviceBound turns false and the
// next bind loads the library anew.
void QvWin32Service::UnbindDeviceLibrary() {
  if (!g_deviceLibrary.module) return;
  FreeLibrary(g_deviceLibrary.module);
  g_deviceLibrary = DeviceLibrary();
}

// TestUVC checks only this one pointer, while the activation commands need several.
bool QvWin32Service::IsActivateDeviceBound() { return g_deviceLibrary.ActivateDevice != nullptr; }

// Checks run in order: the exports, then InitForAppId, then the sample rates, then Index and
// Annotator, then the formats. Init and the audio range can therefore already be applied when a
// later check refuses. It returns -1 with ErrorCode set on any refusal, and 0 once activation has
// run, whatever its outcome.
int32_t QvWin32Service::UVCActivateDevice(QvDictionary& args, QvDictionary& results) {
  const DeviceLibrary& library = g_deviceLibrary;
  if (!library.ActivateDevice || !library.Init || !library.SetupAudioFormatRange ||
      !library.SetupVideoFormat || !library.DeactivateDevice) {
    ReplyError(results, kLibraryMissing);
    return -1;
  }
  if (!InitForAppId(kCameraDevice, args, results)) return -1;
  if (!IsGiven(args, "MinSampleRate")) {
    ReplyError(results, kNoMinSampleRate);
    return -1;
  }
  if (!IsGiven(args, "MaxSampleRate")) {
    ReplyError(results, kNoMaxSampleRate);
    return -1;
  }
  uint32_t minRate = args["MinSampleRate"].ToUInt32();
  uint32_t maxRate = args["MaxSampleRate"].ToUInt32();
  library.SetupAudioFormatRange(static_cast<int>(minRate), static_cast<int>(maxRate));
  uint32_t index = 0;
  std::string annotator;
  if (!ReadDeviceTarget(args, results, &index, &annotator)) return -1;

  int count = 0;
  // The format records are appended to formatRecords_, and count, starting at 0 here, tells
  // SetupVideoFormat how many there are.
  if (!AddSelectedVideoFormats(args, &count)) {
    ReplyError(results, kNoAppIdOrFormat);
    return -1;
  }
  // The record size lets the library step through the buffer record by record.
  library.SetupVideoFormat(static_cast<int>(index), count, static_cast<int>(kVideoFormatRecordSize),
                           formatRecords_.get());
  ActivateWithRetries(kCameraTag, kCameraDevice, index, annotator, results);
  return 0;
}

// Follows the same order as the camera, but sets up no video formats, and both sample rates
// default to 48000 when absent.
int32_t QvWin32Service::UVCActivateMicSpk(int kind, QvDictionary& args, QvDictionary& results) {
  const DeviceLibrary& library = g_deviceLibrary;
  if (!library.ActivateDevice || !library.Init || !library.SetupAudioFormatRange ||
      !library.DeactivateDevice) {
    ReplyError(results, kLibraryMissing);
    return -1;
  }
  if (!InitForAppId(kind, args, results)) return -1;
  uint32_t minRate = kDefaultSampleRate;
  uint32_t maxRate = kDefaultSampleRate;
  if (IsGiven(args, "MinSampleRate")) minRate = args["MinSampleRate"].ToUInt32();
  if (IsGiven(args, "MaxSampleRate")) maxRate = args["MaxSampleRate"].ToUInt32();
  library.SetupAudioFormatRange(static_cast<int>(minRate), static_cast<int>(maxRate));
  uint32_t index = 0;
  std::string annotator;
  if (!ReadDeviceTarget(args, results, &index, &annotator)) return -1;

  ActivateWithRetries(kMicSpkTag, kind, index, annotator, results);
  return 0;
}

// Refuses an absent AppID, an AppID above kHighestAppId, and a camera that would get serial 0.
// Init runs on first use and whenever the AppID differs from the previous one this object used.
bool QvWin32Service::InitForAppId(int kind, QvDictionary& args, QvDictionary& results) {
  if (!IsGiven(args, "AppID")) {
    ReplyError(results, kNoAppIdOrFormat);
    return false;
  }
  uint32_t appId = args["AppID"].ToUInt32();
  if (appId > kHighestAppId || WouldBeSerialZero(kind, appId, args)) {
    ReplyError(results, kNoAppIdOrFormat);
    return false;
  }
  // Init again only for another AppID: it becomes the library's base of bus serial numbers.
  if (!initDone_ || appId != lastAppId_) {
    lastAppId_ = appId;
    g_deviceLibrary.Init(static_cast<int>(appId));
    initDone_ = true;
  }
  return true;
}

// Chooses the formats in one of two modes. With args QV_UVC_MJPG_DESC, QV_UVC_VIDEO_DESC and NV12
// true, only MJPG is chosen, because one format with its own description turns off the common one.
// With no per-format descriptions, QV_UVC_VIDEO_DESC "d" and I420 and YUY2 true, I420 and then
// YUY2 are appended with "d". It returns false when nothing is selected.
bool QvWin32Service::AddSelectedVideoFormats(QvDictionary& args, int* count) {
  // Views of the dictionary's text, or of the text form kept in forms.
  std::string_view descriptions[kVideoFormatCount];
  // One more slot than there are formats, so the common description's text form also outlives the
  // loop that views it.
  std::string forms[kVideoFormatCount + 1];
  bool selected[kVideoFormatCount] = {};
  bool anyDescription = false;
  for (size_t i = 0; i < kVideoFormatCount; ++i) {
    if (IsGiven(args, kVideoFormats[i].descriptionKey)) {
      selected[i] = true;
      descriptions[i] = TextForm(args[kVideoFormats[i].descriptionKey], &forms[i]);
      anyDescription = true;
    }
  }
  // One description for the formats whose flags are set, only when no format has its own.
  if (!anyDescription && IsGiven(args, "QV_UVC_VIDEO_DESC")) {
    std::string_view common = TextForm(args["QV_UVC_VIDEO_DESC"], &forms[kVideoFormatCount]);
    for (size_t i = 0; i < kVideoFormatCount; ++i) {
      // The flag must be given and read as true by ToBool; a flag given as false selects nothing.
      if (IsGiven(args, kVideoFormats[i].flagKey) && args[kVideoFormats[i].flagKey].ToBool()) {
        selected[i] = true;
        descriptions[i] = common;
      }
    }
  }
  bool anySelected = false;
  for (size_t i = 0; i < kVideoFormatCount; ++i) {
    if (!selected[i]) continue;
    anySelected = true;
    const VideoFormat& format = kVideoFormats[i];
    AddVideoFormats(formatRecords_.get(), count, format.subtype, format.fixedSizeSamples,
                    format.bitCount, format.compression, descriptions[i]);
  }
  return anySelected;
}

// Calls ActivateDevice at most three times and stops at the first positive result; after each
// non-positive result the device is deactivated before the next try. The logged retry values are
// 2, 1 and 0, and after three failures retry ends at -1.
void QvWin32Service::ActivateWithRetries(const char* tag, int kind, uint32_t index,
                                         const std::string& annotator, QvDictionary& results) {
  const DeviceLibrary& library = g_deviceLibrary;
  int retry = kActivationAttempts;
  int32_t result = 0;
  while (retry-- >= 1) {
    LOG(LS_INFO) << tag << "ActivateDevice 4 :: idx = " << index << " retry = " << retry;
    result = library.ActivateDevice(kind, static_cast<int>(index), annotator.c_str(), nullptr,
                                    nullptr);
    if (result > 0) break;
    LOG(LS_INFO) << tag << "ActivateDevice 5 :: idx = " << index << " retry = " << retry;
    library.DeactivateDevice(kind, static_cast<int>(index));
    LOG(LS_INFO) << tag << "ActivateDevice 6 :: idx = " << index << " retry = " << retry;
  }
  LOG(LS_INFO) << tag << "ActivateDevice end :: idx = " << index << " retry = " << retry;
  // Whatever the outcome, the command leaves no device of its own active.
  library.DeactivateDevice(kind, static_cast<int>(index));
  // ErrorCode always reports that activation ran; the library's outcome is only in Result, where a
  // positive value means an attempt succeeded.
  results[kErrorCode] = QvObj(kActivationRan);
  results[kResult] = QvObj(result);
}
