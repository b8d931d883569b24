#pragma once
// The authorised applications of the older interface: a view of the store's entries, which
// are known by their image file name.
#include <netfw.h>

#include "shared/ComObject.h"

namespace winapi {

class NetFwAuthorizedApplications : public DispatchObject<INetFwAuthorizedApplications> {
 public:
  NetFwAuthorizedApplications();

  HRESULT STDMETHODCALLTYPE get_Count(long* count) override;
  // An entry of the same image file name is replaced.
  HRESULT STDMETHODCALLTYPE Add(INetFwAuthorizedApplication* app) override;
  HRESULT STDMETHODCALLTYPE Remove(BSTR imageFileName) override;
  HRESULT STDMETHODCALLTYPE Item(BSTR imageFileName, INetFwAuthorizedApplication** app) override;
  // Enumeration is not offered.
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** newEnum) override;
};

}  // namespace winapi
