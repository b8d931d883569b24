#pragma once
// The Windows API subset the system calls.
#include <windef.h>
#include <guiddef.h>
#include <winbase.h>
#include <winerror.h>
#include <winreg.h>
#include <winsvc.h>
#include <winuser.h>
#include <winioctl.h>
#include <corecrt_wstdlib.h>
