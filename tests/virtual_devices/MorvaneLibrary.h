/*
 * Gives each export as a public function pointer that starts as nullptr. One instance owns the
 * module handle, so copying is deleted. Loaded() is the only check callers have before calling
 * through a pointer. Callback matches the static EventLog::Callback and SlowCallback::Run
 * functions the tests pass to ActivateDevice. Those functions get back the context pointer given
 * to ActivateDevice.
 */
#pragma once
// Morvane.dll loaded as its callers load it (LoadLibraryW by name), with its 22 exports.
#include <windows.h>

#include <cstdint>

class MorvaneLibrary {
 public:
  typedef void (*Callback)(int kind, int index, int eventIndex, void* context);

  MorvaneLibrary();
  ~MorvaneLibrary();
  // A copy would free the same module handle twice.
  MorvaneLibrary(const MorvaneLibrary&) = delete;
  MorvaneLibrary& operator=(const MorvaneLibrary&) = delete;

  // True when the library and every export were found.
  bool Loaded() const { return loaded_; }

  // Stays null when its export was not found.
  int (*Init)(int) = nullptr;
  int (*Free)() = nullptr;
  bool (*RemoveAllMorvanes)() = nullptr;
  int (*GetNumDevices)(int) = nullptr;
  int (*GetDevicePath)(int, char*, int) = nullptr;
  int (*GetVCamFriendlyName)(int, char*, int) = nullptr;
  int (*SetupVideoFormat)(int, int, int, const void*) = nullptr;
  int (*SetupAudioFormatRange)(int, int) = nullptr;
  int (*SetupAudioChannelRange)(int, int) = nullptr;
  int (*ActivateDevice)(int, int, const char*, Callback, void*) = nullptr;
  int (*DeactivateDevice)(int, int) = nullptr;
  int (*GetImageFormat)(int, void*) = nullptr;
  int (*GetMicFormat)(int, void*) = nullptr;
  int (*GetSpkFormat)(int, void*) = nullptr;
  int (*PushImage)(int, const void*, uint32_t, int64_t) = nullptr;
  int (*PushAudio)(int, const void*, uint32_t) = nullptr;
  int (*PullAudio)(int, void*, uint32_t, uint32_t*) = nullptr;
  int (*GetMediaStartTime)(int, int, int64_t*) = nullptr;
  int (*AddVAdapter)(int) = nullptr;
  int (*RemVAdapter)(int) = nullptr;
  int (*AddVMon)(int, int) = nullptr;
  int (*RemVMon)(int) = nullptr;

 private:
  template <class Function>
  void Resolve(Function& function, const char* name);

  // Must stay declared before loaded_, whose initializer reads it.
  HMODULE module_;
  bool loaded_;
};
