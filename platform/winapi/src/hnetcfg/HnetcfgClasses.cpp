/*
 * Pairs each of the five firewall class IDs with the static Create function that builds its
 * object, as InprocClass entries.
 */
#include "hnetcfg/HnetcfgClasses.h"

#include <netfw.h>

#include "NetFwAuthorizedApplication.h"
#include "NetFwMgr.h"
#include "NetFwOpenPort.h"
#include "NetFwPolicy2.h"
#include "NetFwRule.h"

namespace winapi {

std::vector<InprocClass> HnetcfgClasses() {
  return {
      {&CLSID_NetFwPolicy2, NetFwPolicy2::Create},
      {&CLSID_NetFwMgr, NetFwMgr::Create},
      {&CLSID_NetFwRule, NetFwRule::Create},
      {&CLSID_NetFwAuthorizedApplication, NetFwAuthorizedApplication::Create},
      {&CLSID_NetFwOpenPort, NetFwOpenPort::Create},
  };
}

}  // namespace winapi
