#pragma once
// The properties of a video-input device that applications read: its friendly name and path.
#include <ocidl.h>

#include <string>

#include "shared/ComObject.h"

namespace winapi {

class DevicePropertyBag : public ComObject<IPropertyBag> {
 public:
  DevicePropertyBag(std::string friendlyName, std::string displayName);

  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) override;
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return E_ACCESSDENIED; }

 private:
  std::string friendlyName_;
  std::string displayName_;
};

}  // namespace winapi
