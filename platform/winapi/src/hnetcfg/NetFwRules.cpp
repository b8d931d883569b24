/*
 * Implements the rule collection as a view of the store: it holds nothing, and each call reads or
 * updates the machine firewall state. Add accepts only this program's NetFwRule objects with a
 * name. It stores a copy under an id, new or kept, and attaches the caller's object to it. Remove
 * and Item find rules by name through SameName, and Item returns a copy bound to the stored rule.
 */
#include "NetFwRules.h"

#include "FirewallCalls.h"
#include "NetFwRule.h"
#include "shared/NotImplemented.h"

namespace winapi {
namespace {

auto NameIs(const std::wstring& name) {
  // The name is captured by value so the matcher stays valid after the converted temporary is
  // gone.
  return [name](const machine::FirewallRule& stored) { return SameName(stored.name, name); };
}

}  // namespace

NetFwRules::NetFwRules() : DispatchObject(IID_INetFwRules) {}

HRESULT NetFwRules::get_Count(long* count) try {
  // Counts the rules in a fresh snapshot on every call.
  return ReadValue("INetFwRules::get_Count", machine::ReadFirewall().rules.size(), count);
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT NetFwRules::Add(INetFwRule* rule) try {
  // Rules from any other INetFwRule implementation cast to null and are rejected, as is a rule
  // with an empty name.
  auto* ours = dynamic_cast<NetFwRule*>(rule);
  if (!ours || ours->Rule().name.empty()) return E_INVALIDARG;
  if (HRESULT hr = InjectedFailure("INetFwRules::Add")) return hr;
  machine::FirewallRule added = ours->Rule();
  if (added.id == 0) {
    machine::UpdateFirewall([&](machine::FirewallState& state) {
      // The id is taken and the counter advanced within one update, so two adds never share an id.
      added.id = state.nextRuleId++;
      state.rules.push_back(added);
    });
  } else {
    // A rule added again replaces its stored self.
    uint64_t id = added.id;
    StoreEntry(&machine::FirewallState::rules, added, [id](const machine::FirewallRule& r) { return r.id == id; });
  }
  // Attaching after storing means later setters on the caller's object reach the stored rule.
  ours->Attach(added.id);
  return S_OK;
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT NetFwRules::Remove(BSTR name) try {
  if (HRESULT hr = InjectedFailure("INetFwRules::Remove")) return hr;
  // Returns S_OK whenever RemoveEntry does not throw, whether or not any name matched.
  RemoveEntry(&machine::FirewallState::rules, NameIs(FromBstr(name)));
  return S_OK;
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT NetFwRules::Item(BSTR name, INetFwRule** rule) try {
  if (!rule) return E_POINTER;
  *rule = nullptr;
  if (HRESULT hr = InjectedFailure("INetFwRules::Item")) return hr;
  auto found = FindEntry(&machine::FirewallState::rules, NameIs(FromBstr(name)));
  if (!found) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *rule = new NetFwRule(*found);
  return S_OK;
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT NetFwRules::get__NewEnum(IUnknown** newEnum) {
  if (newEnum) *newEnum = nullptr;
  return winapi::NotImplemented("INetFwRules::get__NewEnum");
}

}  // namespace winapi
