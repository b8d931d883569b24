#pragma once
// The displayed name of a virtual camera: "FriendlyName" under "Device Parameters" of the
// camera's capture-interface key, which Windows creates when it installs the camera.
#include <string>

// 0 when the last matching key that opened got the name, 1 when one opened but did not get
// it (no "DefaultFriendlyName", a failed write, or a name that is not valid UTF-8), -1 when
// no name was given or no key of the camera's serial opened.
int WriteCameraFriendlyName(int serial, const char* name);
// The name of the camera whose filter has the given display-name path, in UTF-8.
bool ReadCameraFriendlyName(const std::string& path, std::string& name);
