#pragma once
// The local policy of the older interface: its profiles, which share one configuration here.
#include <netfw.h>

#include "shared/ComObject.h"

namespace winapi {

class NetFwPolicy : public DispatchObject<INetFwPolicy> {
 public:
  NetFwPolicy();

  HRESULT STDMETHODCALLTYPE get_CurrentProfile(INetFwProfile** profile) override;
  HRESULT STDMETHODCALLTYPE GetProfileByType(NET_FW_PROFILE_TYPE profileType, INetFwProfile** profile) override;
};

}  // namespace winapi
