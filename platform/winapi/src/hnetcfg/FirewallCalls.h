#pragma once
// What every firewall object does at the start of a call: the machine's test controls (classes
// taken away, calls made to fail) and the conversions between the store and BSTR, VARIANT_BOOL.
#include <oleauto.h>

#include <machine/Firewall.h>

#include "shared/StoreFailures.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace winapi {

// S_OK, or the HRESULT the machine makes the named call ("INetFwRules::Add") fail with.
HRESULT InjectedFailure(const char* call);
// S_OK when the machine has the named class ("NetFwPolicy2"), which older Windows versions
// (below majorVersion) lack; else REGDB_E_CLASSNOTREG or the injected failure of its creation.
HRESULT ClassAvailable(const char* className, DWORD majorVersion = 0);

std::wstring FromBstr(BSTR text);
// Names and paths of the firewall match without regard to case.
bool SameName(const std::wstring& a, const std::wstring& b);

// Property reads: E_POINTER without a destination, else the injected failure or S_OK.
HRESULT ReadText(const char* call, const std::wstring& value, BSTR* out);
HRESULT ReadFlag(const char* call, bool value, VARIANT_BOOL* out);
template <class T, class V>
HRESULT ReadValue(const char* call, V value, T* out) {
  if (!out) return E_POINTER;
  if (HRESULT hr = InjectedFailure(call)) return hr;
  *out = static_cast<T>(value);
  return S_OK;
}

// A property write of a rule, application or port: applies change to the object's own copy
// and, when the object stands for a stored entry, to the entries of the list that same() pairs
// with the copy as it was before.
template <class Item, class Same>
HRESULT ChangeProperty(const char* call, Item& item, bool stored, std::vector<Item> machine::FirewallState::*list,
                       Same same, const std::function<void(Item&)>& change) {
  if (HRESULT hr = InjectedFailure(call)) return hr;
  Item before = item;
  if (stored) {
    try {
      machine::UpdateFirewall([&](machine::FirewallState& state) {
        for (Item& entry : state.*list)
          if (same(entry, before)) change(entry);
      });
    } catch (...) {
      return CurrentFailureHresult();  // neither the store nor the copy changes
    }
  }
  change(item);
  return S_OK;
}

// The collections' work on one list of the store. Entries are found by matches(entry).
template <class Item, class Matches>
std::optional<Item> FindEntry(std::vector<Item> machine::FirewallState::*list, Matches matches) {
  machine::FirewallState state = machine::ReadFirewall();
  auto found = std::find_if((state.*list).begin(), (state.*list).end(), matches);
  if (found == (state.*list).end()) return std::nullopt;
  return *found;
}

// Puts item in place of the entry found, or at the end when there is none.
template <class Item, class Matches>
void StoreEntry(std::vector<Item> machine::FirewallState::*list, const Item& item, Matches matches) {
  machine::UpdateFirewall([&](machine::FirewallState& state) {
    auto found = std::find_if((state.*list).begin(), (state.*list).end(), matches);
    if (found != (state.*list).end()) {
      *found = item;
    } else {
      (state.*list).push_back(item);
    }
  });
}

// Removes the first entry found; false when there is none.
template <class Item, class Matches>
bool RemoveEntry(std::vector<Item> machine::FirewallState::*list, Matches matches) {
  bool removed = false;
  machine::UpdateFirewall([&](machine::FirewallState& state) {
    auto found = std::find_if((state.*list).begin(), (state.*list).end(), matches);
    removed = found != (state.*list).end();
    if (removed) (state.*list).erase(found);
  });
  return removed;
}

}  // namespace winapi
