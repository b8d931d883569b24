#pragma once
// ATL basics: the COM helpers.
#include <windows.h>

#include <atlcomcli.h>
