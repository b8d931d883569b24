/*
 * Registers the firewall COM classes that can be created in process, pairing each class id with
 * the factory that makes the object; the table is built once, on first call, and shared by every
 * caller.
 */
#include "InprocClasses.h"

#include <netfw.h>

#include "netfw/NetFwAuthorizedApplication.h"
#include "netfw/NetFwMgr.h"
#include "netfw/NetFwOpenPort.h"
#include "netfw/NetFwPolicy2.h"
#include "netfw/NetFwRule.h"

namespace winapi {

const std::vector<InprocClass>& InprocClasses() {
  static const std::vector<InprocClass> classes = {
      {&CLSID_NetFwPolicy2, NetFwPolicy2::Create},
      {&CLSID_NetFwMgr, NetFwMgr::Create},
      {&CLSID_NetFwRule, NetFwRule::Create},
      {&CLSID_NetFwAuthorizedApplication, NetFwAuthorizedApplication::Create},
      {&CLSID_NetFwOpenPort, NetFwOpenPort::Create},
  };
  return classes;
}

}  // namespace winapi
