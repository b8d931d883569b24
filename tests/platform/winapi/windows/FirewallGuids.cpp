// The firewall interfaces' identifiers that the COM tests use: no import library has them.
#include <windows.h>
#include <initguid.h>
#include <netfw.h>
