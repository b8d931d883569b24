#pragma once
// DirectShow for applications.
#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>
