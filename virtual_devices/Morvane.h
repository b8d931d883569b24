#pragma once
// The plain C interface of the virtual device library: cameras, microphones and speakers on
// the virtual bus, and the virtual display adapter and monitors.
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Device kinds; the exports treat every value but 2 and 4 as a camera.
enum DeviceKind { DEVICE_KIND_CAMERA = 1, DEVICE_KIND_MICROPHONE = 2, DEVICE_KIND_SPEAKER = 4 };

// Called on the device's notification thread for each driver event (0, 1 or 2).
typedef void (*DeviceEventCallback)(int kind, int index, int eventIndex, void* context);

int Init(int baseSerial);
int Free();
bool RemoveAllMorvanes();
int GetNumDevices(int kind);
int GetDevicePath(int index, char* buf, int size);
int GetVCamFriendlyName(int index, char* buf, int size);
int SetupVideoFormat(int index, int count, int size, const void* records);
int SetupAudioFormatRange(int minSampleRate, int maxSampleRate);
int SetupAudioChannelRange(int minChannels, int maxChannels);
int ActivateDevice(int kind, int index, const char* name, DeviceEventCallback callback, void* context);
int DeactivateDevice(int kind, int index);
int GetImageFormat(int index, void* out);
int GetMicFormat(int index, void* out);
int GetSpkFormat(int index, void* out);
int PushImage(int index, const void* data, uint32_t length, int64_t time);
int PushAudio(int index, const void* data, uint32_t length);
int PullAudio(int index, void* buffer, uint32_t length, uint32_t* received);
int GetMediaStartTime(int kind, int index, int64_t* out);
int AddVAdapter(int serial);
int RemVAdapter(int serial);
int AddVMon(int id, int param);
int RemVMon(int id);

#ifdef __cplusplus
}
#endif
