// Built as system code is, with a header of each kind it may include. The C++ library includes
// POSIX headers of its own (<thread>, <mutex>), which is no fault of the system's.
#include <winsock2.h>
#include <windows.h>

#include <afx.h>
#include <emmintrin.h>
#include <expat.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <talk_base/Thread.h>

#include <cstdio>
#include <mutex>
#include <thread>

int SystemSourceWithAllowedHeaders() { return static_cast<int>(GetCurrentProcessId()); }
