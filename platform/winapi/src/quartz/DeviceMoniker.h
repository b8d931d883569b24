/*
 * Declares the moniker the device enumerator hands out for each video-input device. Naming,
 * comparison, reduction and binding to a filter or a property bag are implemented; loading,
 * saving, composing and path operations report through NotImplemented. The moniker holds the
 * machine directory and a copy of the device record, so binding later reopens the device stack by
 * directory.
 */
#pragma once
// The moniker of one video-input device: its display name, and its capture filter on binding.
#include <dshow.h>
#include <machine/Devices.h>

#include <string>

#include "shared/ComObject.h"
#include "shared/NotImplemented.h"

namespace winapi {

class DeviceMoniker : public ComObject<IMoniker> {
 public:
  DeviceMoniker(std::string machineDirectory, machine::VideoInputDevice device);

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
  // No field changes after construction, so there is never unsaved state.
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(IStream*) override { return winapi::NotImplemented("IPersistStream::Load"); }
  HRESULT STDMETHODCALLTYPE Save(IStream*, BOOL) override { return winapi::NotImplemented("IPersistStream::Save"); }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override {
    return winapi::NotImplemented("IPersistStream::GetSizeMax");
  }
  HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult,
                                         void** ppvResult) override;
  HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) override;
  HRESULT STDMETHODCALLTYPE Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** ppmkReduced) override;
  HRESULT STDMETHODCALLTYPE ComposeWith(IMoniker*, BOOL, IMoniker**) override {
    return winapi::NotImplemented("IMoniker::ComposeWith");
  }
  HRESULT STDMETHODCALLTYPE Enum(BOOL, IEnumMoniker** ppenumMoniker) override;
  HRESULT STDMETHODCALLTYPE IsEqual(IMoniker* pmkOtherMoniker) override;
  HRESULT STDMETHODCALLTYPE Hash(DWORD* pdwHash) override;
  // Answers not running without consulting any running-object table.
  HRESULT STDMETHODCALLTYPE IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override {
    return winapi::NotImplemented("IMoniker::GetTimeOfLastChange");
  }
  HRESULT STDMETHODCALLTYPE Inverse(IMoniker**) override { return winapi::NotImplemented("IMoniker::Inverse"); }
  HRESULT STDMETHODCALLTYPE CommonPrefixWith(IMoniker*, IMoniker**) override {
    return winapi::NotImplemented("IMoniker::CommonPrefixWith");
  }
  HRESULT STDMETHODCALLTYPE RelativePathTo(IMoniker*, IMoniker**) override {
    return winapi::NotImplemented("IMoniker::RelativePathTo");
  }
  HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) override;
  HRESULT STDMETHODCALLTYPE ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override {
    return winapi::NotImplemented("IMoniker::ParseDisplayName");
  }
  HRESULT STDMETHODCALLTYPE IsSystemMoniker(DWORD* pdwMksys) override;

 protected:
  // IMoniker derives from IPersistStream and IPersist, so the IMoniker pointer that ComObject
  // hands out also serves those IIDs.
  bool Answers(REFIID riid) const override;

 private:
  // Does the binding; BindToObject only adds the log entry.
  HRESULT Bind(IBindCtx* context, IMoniker* left, REFIID riid, void** object);

  // Used to reopen the device stack on each bind or presence check.
  std::string directory_;
  machine::VideoInputDevice device_;
};

}  // namespace winapi
