/*
 * Registers the WMI status-code text class ID with WbemStatusCodeText::Create.
 */
#include "wmiutils/WmiutilsClasses.h"

#include <wbemcli.h>

#include "WbemStatusCodeText.h"

namespace winapi {

std::vector<InprocClass> WmiutilsClasses() { return {{&CLSID_WbemStatusCodeText, WbemStatusCodeText::Create}}; }

}  // namespace winapi
