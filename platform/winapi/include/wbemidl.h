#pragma once
// WMI for clients: the locator, services, class objects and enumerators.
#include <wbemcli.h>
