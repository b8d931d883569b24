#pragma once
// Driver events across processes: a driver given event handles of this process keeps them
// with this process's event channel; a signal that another process of the machine sends to
// the channel names a handle, and only handles given to a driver are set that way.
#include <windows.h>

#include <string>

namespace winapi {

// The channel of this process, listening from the first call on.
std::string DeviceEventChannel();
// True when the handle is an event of this process; it may then be signalled through the channel.
bool AdmitDeviceEvent(HANDLE event);

}  // namespace winapi
