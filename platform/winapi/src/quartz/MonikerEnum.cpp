/*
 * Steps through a fixed list of devices, making a new DeviceMoniker for each one fetched. Clone
 * copies both the list and the position, so the two enumerators advance independently.
 */
#include "quartz/MonikerEnum.h"

#include "quartz/DeviceMoniker.h"

namespace winapi {

MonikerEnum::MonikerEnum(std::string machineDirectory, std::vector<machine::VideoInputDevice> devices, size_t next)
    : ComObject(IID_IEnumMoniker), directory_(std::move(machineDirectory)), devices_(std::move(devices)), next_(next) {}

HRESULT MonikerEnum::Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) {
  if (!rgelt) return E_POINTER;
  // A null count is accepted only when at most one moniker is asked for.
  if (celt > 1 && !pceltFetched) return E_INVALIDARG;
  ULONG fetched = 0;
  while (fetched < celt && next_ < devices_.size()) rgelt[fetched++] = new DeviceMoniker(directory_, devices_[next_++]);
  if (pceltFetched) *pceltFetched = fetched;
  return fetched == celt ? S_OK : S_FALSE;
}

HRESULT MonikerEnum::Skip(ULONG celt) {
  // next_ never passes size(), so this cannot underflow. With 3 devices at next_ 2, Skip(5) moves
  // to 3 and gives S_FALSE.
  size_t left = devices_.size() - next_;
  next_ += celt < left ? celt : left;
  return celt <= left ? S_OK : S_FALSE;
}

HRESULT MonikerEnum::Reset() {
  next_ = 0;
  return S_OK;
}

HRESULT MonikerEnum::Clone(IEnumMoniker** ppenum) {
  if (!ppenum) return E_POINTER;
  *ppenum = new MonikerEnum(directory_, devices_, next_);
  return S_OK;
}

}  // namespace winapi
