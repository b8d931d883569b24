/*
 * Loads the DLL by name and resolves each export into the matching public function pointer through
 * one template. A missing module leaves every pointer null and loaded_ false. A missing export
 * clears loaded_ but keeps the pointers already found, so callers must check Loaded(). The
 * destructor unloads the module only when loading succeeded.
 */
#include "MorvaneLibrary.h"

template <class Function>
void MorvaneLibrary::Resolve(Function& function, const char* name) {
  // Through the generic function type, as -Wcast-function-type wants.
  function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  // Sticky: a later export that resolves never sets loaded_ back to true.
  if (!function) loaded_ = false;
}

// loaded_ can read module_ here because module_ is declared first.
MorvaneLibrary::MorvaneLibrary() : module_(LoadLibraryW(L"Morvane.dll")), loaded_(module_ != nullptr) {
  // Without a module every pointer keeps its nullptr default.
  if (!module_) return;
  Resolve(Init, "Init");
  Resolve(Free, "Free");
  Resolve(RemoveAllMorvanes, "RemoveAllMorvanes");
  Resolve(GetNumDevices, "GetNumDevices");
  Resolve(GetDevicePath, "GetDevicePath");
  Resolve(GetVCamFriendlyName, "GetVCamFriendlyName");
  Resolve(SetupVideoFormat, "SetupVideoFormat");
  Resolve(SetupAudioFormatRange, "SetupAudioFormatRange");
  Resolve(SetupAudioChannelRange, "SetupAudioChannelRange");
  Resolve(ActivateDevice, "ActivateDevice");
  Resolve(DeactivateDevice, "DeactivateDevice");
  Resolve(GetImageFormat, "GetImageFormat");
  Resolve(GetMicFormat, "GetMicFormat");
  Resolve(GetSpkFormat, "GetSpkFormat");
  Resolve(PushImage, "PushImage");
  Resolve(PushAudio, "PushAudio");
  Resolve(PullAudio, "PullAudio");
  Resolve(GetMediaStartTime, "GetMediaStartTime");
  Resolve(AddVAdapter, "AddVAdapter");
  Resolve(RemVAdapter, "RemVAdapter");
  Resolve(AddVMon, "AddVMon");
  Resolve(RemVMon, "RemVMon");
}

MorvaneLibrary::~MorvaneLibrary() {
  // Every resolved pointer points into the module, so none may be called after this.
  if (module_) FreeLibrary(module_);
}
