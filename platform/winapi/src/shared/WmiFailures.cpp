/*
 * Reads the machine's network adapter state on each call and returns the HRESULT stored there for
 * the named WMI call, or S_OK when none is stored.
 */
#include "shared/WmiFailures.h"

#include <machine/MachineDirectory.h>
#include <machine/NetworkAdapters.h>

namespace winapi {

HRESULT InjectedWmiFailure(const char* call) {
  machine::NetworkAdapterState state = machine::NetworkAdapterTable(machine::MachineDirectory::Current()).Read();
  auto failing = state.failingCalls.find(call);
  return failing == state.failingCalls.end() ? S_OK : static_cast<HRESULT>(failing->second);
}

}  // namespace winapi
