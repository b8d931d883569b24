/*
 * Implements the application collection as a view over the store's applications list, keyed by
 * case-blind image file name. Add copies an object of this module's own class into the store and
 * attaches it, so its later setters reach the stored entry. Item hands out a new attached copy of
 * the stored entry. Each call reads or updates the store afresh and turns its exceptions into
 * HRESULTs.
 */
#include "NetFwAuthorizedApplications.h"

#include "FirewallCalls.h"
#include "NetFwAuthorizedApplication.h"
#include "shared/NotImplemented.h"

namespace winapi {
namespace {

// The name is captured by value, so the matcher outlives the temporary string FromBstr gave.
auto ImageIs(const std::wstring& image) {
  return [image](const machine::FirewallApplication& stored) { return SameName(stored.imageFileName, image); };
}

}  // namespace

NetFwAuthorizedApplications::NetFwAuthorizedApplications() : DispatchObject(IID_INetFwAuthorizedApplications) {}

HRESULT NetFwAuthorizedApplications::get_Count(long* count) try {
  return ReadValue("INetFwAuthorizedApplications::get_Count", machine::ReadFirewall().applications.size(), count);
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT NetFwAuthorizedApplications::Add(INetFwAuthorizedApplication* app) try {
  // Only objects of this module's class carry an application copy to store; other implementations
  // get E_INVALIDARG.
  auto* ours = dynamic_cast<NetFwAuthorizedApplication*>(app);
  if (!ours || ours->Application().imageFileName.empty()) return E_INVALIDARG;
  if (HRESULT hr = InjectedFailure("INetFwAuthorizedApplications::Add")) return hr;
  const machine::FirewallApplication& added = ours->Application();
  StoreEntry(&machine::FirewallState::applications, added, ImageIs(added.imageFileName));
  // The object is attached only after the store succeeds, so it stays detached when storing
  // throws.
  ours->Attach();
  return S_OK;
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT NetFwAuthorizedApplications::Remove(BSTR imageFileName) try {
  if (HRESULT hr = InjectedFailure("INetFwAuthorizedApplications::Remove")) return hr;
  bool removed = RemoveEntry(&machine::FirewallState::applications, ImageIs(FromBstr(imageFileName)));
  return removed ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT NetFwAuthorizedApplications::Item(BSTR imageFileName, INetFwAuthorizedApplication** app) try {
  if (!app) return E_POINTER;
  *app = nullptr;
  if (HRESULT hr = InjectedFailure("INetFwAuthorizedApplications::Item")) return hr;
  auto found = FindEntry(&machine::FirewallState::applications, ImageIs(FromBstr(imageFileName)));
  if (!found) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *app = new NetFwAuthorizedApplication(*found);
  return S_OK;
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT NetFwAuthorizedApplications::get__NewEnum(IUnknown** newEnum) {
  if (newEnum) *newEnum = nullptr;
  return winapi::NotImplemented("INetFwAuthorizedApplications::get__NewEnum");
}

}  // namespace winapi
