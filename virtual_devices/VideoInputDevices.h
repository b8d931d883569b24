#pragma once
// The virtual cameras among the video-input devices: their filter paths (moniker display
// names) and the binding of a camera's capture filter.
#include <windows.h>
#include <dshow.h>

#include <string>

// The video-input devices of the machine; E_FAIL when there are none.
HRESULT CreateVideoInputEnumerator(IEnumMoniker** enumerator);
// Stores the display names of up to max virtual cameras in paths; the count, or -1 when the
// devices cannot be enumerated.
int ListCameraPaths(std::string* paths, int max);
// The first of count paths whose serial field after "vcam" contains serial.
const std::string* FindCameraPath(const std::string* paths, int count, int serial);
// Binds the device whose display name equals path; only the first equal name is tried.
bool BindCaptureFilter(const std::string& path, IBaseFilter** filter);
