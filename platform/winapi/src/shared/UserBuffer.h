#pragma once
// A driver's probe of a caller's buffer before it touches it: the whole range must be
// readable (or writable) memory of this process, else the request fails with
// ERROR_NOACCESS instead of faulting.
#include <cstddef>

namespace winapi {

bool BufferReadable(const void* buffer, size_t length);
bool BufferWritable(void* buffer, size_t length);

}  // namespace winapi
