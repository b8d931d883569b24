#pragma once
// The serial field of a device path or id: after the third "&" that follows a device-type
// marker, up to the next "#" (or the end). A device is recognised by its bus serial when the
// field contains the serial's decimal digits.
#include <string>

bool SerialFieldContains(const std::wstring& text, size_t markerPos, int serial);
