#pragma once
// The properties of an audio endpoint, kept by the machine: what one process names an
// endpoint, every process reads.
#include <propsys.h>

#include <string>

#include "shared/ComObject.h"

namespace winapi {

class EndpointPropertyStore : public ComObject<IPropertyStore> {
 public:
  EndpointPropertyStore(std::string machineDirectory, std::string id, bool writable)
      : ComObject(IID_IPropertyStore), directory_(std::move(machineDirectory)), id_(std::move(id)), writable_(writable) {}

  HRESULT STDMETHODCALLTYPE GetCount(DWORD* cProps) override;
  HRESULT STDMETHODCALLTYPE GetAt(DWORD iProp, PROPERTYKEY* pkey) override;
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) override;
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT propvar) override;
  // Values are stored when they are set.
  HRESULT STDMETHODCALLTYPE Commit() override { return S_OK; }

 private:
  std::string directory_;
  std::string id_;
  bool writable_;
};

}  // namespace winapi
