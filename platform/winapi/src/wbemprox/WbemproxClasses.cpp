/*
 * Registers the WMI locator class ID with WbemLocator::Create as its factory.
 */
#include "wbemprox/WbemproxClasses.h"

#include <wbemcli.h>

#include "WbemLocator.h"

namespace winapi {

std::vector<InprocClass> WbemproxClasses() { return {{&CLSID_WbemLocator, WbemLocator::Create}}; }

}  // namespace winapi
