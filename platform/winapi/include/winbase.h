#pragma once
// Kernel base services.
#include <windef.h>
#include <winerror.h>
#include <errhandlingapi.h>
#include <handleapi.h>
#include <synchapi.h>
#include <sysinfoapi.h>
#include <processthreadsapi.h>
#include <processenv.h>
#include <libloaderapi.h>
#include <debugapi.h>
#include <fileapi.h>
#include <stringapiset.h>
