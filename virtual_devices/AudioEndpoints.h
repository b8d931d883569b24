#pragma once
// The audio endpoint of a virtual microphone or speaker, found by the serial in the device id
// of the kernel-streaming filter behind it, and that filter's control interface.
#include <windows.h>
#include <mmdeviceapi.h>

struct IKsControl;

// Also names the endpoint (its displayed description) when name is a non-empty UTF-8 text.
bool FindAudioEndpoint(EDataFlow flow, IKsControl** control, int serial, const char* name);
