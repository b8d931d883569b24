#pragma once
// A header of the system's own that includes a POSIX header: the source that includes it fails.
#include <sys/socket.h>
