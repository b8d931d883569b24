#pragma once
// The I/O control requests of the virtual bus and monitor drivers, and the per-kind plug-in
// and unplug of a device index.
#include <string>

// Kinds as bits of a mask.
const int kCameraMask = 1;
const int kMicrophoneMask = 2;
const int kSpeakerMask = 4;

// Bus serials of a device index, counted from the base.
const int kMicrophoneSerialOffset = 16;
const int kSpeakerSerialOffset = 32;

extern const char kAdapterHardwareId[];

// The bus serial of a device: base + index + the kind's offset, in 32 bits that wrap as the
// bus's own field does, so that no base or index makes the sum overflow.
int BusSerial(int baseSerial, int index, int offset = 0);

// A request for one device. Serial 0 is refused without sending anything: the bus driver
// takes it for every device.
bool SendBusRequest(const wchar_t* path, bool plugIn, int serial, const std::string& hardwareId, bool first);
// The unplug request with serial 0, which removes every device of the bus.
bool SendUnplugAll(const wchar_t* path);
bool SendMonitorRequest(const wchar_t* path, bool add, int id, int param);
// Plugs in the kinds of the mask, in the order camera, microphone, speaker, stopping at the
// first refusal. Only the camera ever uses the first-plug-in request.
bool PlugInDevices(int baseSerial, int index, int mask, bool first);
// Unplugs every kind of the mask, also after a refusal; true when all were accepted.
bool UnplugDevices(int baseSerial, int index, int mask);
