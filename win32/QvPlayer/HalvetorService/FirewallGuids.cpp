// The firewall interfaces' identifiers, defined once for the program: no import library has them.
#include <windows.h>
#include <initguid.h>
#include <netfw.h>
