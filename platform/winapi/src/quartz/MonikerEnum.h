#pragma once
// The monikers of one category, as the category held them when the enumerator was made.
#include <dshow.h>

#include <machine/Devices.h>

#include <string>
#include <vector>

#include "shared/ComObject.h"

namespace winapi {

class MonikerEnum : public ComObject<IEnumMoniker> {
 public:
  MonikerEnum(std::string machineDirectory, std::vector<machine::VideoInputDevice> devices, size_t next = 0);

  HRESULT STDMETHODCALLTYPE Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker** ppenum) override;

 private:
  std::string directory_;
  std::vector<machine::VideoInputDevice> devices_;
  size_t next_;
};

}  // namespace winapi
