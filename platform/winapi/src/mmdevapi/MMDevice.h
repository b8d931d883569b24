#pragma once
// An audio endpoint, or the adapter's kernel-streaming filter behind it (a device of its own
// with its own id). Endpoints give their property store and topology; filters give IKsControl.
#include <mmdeviceapi.h>

#include <machine/Devices.h>

#include <atomic>
#include <string>

#include "shared/ComObject.h"

namespace winapi {

class MMDevice final : public DualComObject<IMMDevice, IMMEndpoint> {
 public:
  static IMMDevice* ForEndpoint(const std::string& machineDirectory, const machine::AudioEndpoint& endpoint);
  static IMMDevice* ForFilter(const std::string& machineDirectory, const machine::AudioEndpoint& endpoint);

  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD dwClsCtx, PROPVARIANT* pActivationParams,
                                    void** ppInterface) override;
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD stgmAccess, IPropertyStore** ppProperties) override;
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* ppstrId) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD* pdwState) override;
  HRESULT STDMETHODCALLTYPE GetDataFlow(EDataFlow* pDataFlow) override;

 private:
  MMDevice(std::string machineDirectory, machine::AudioEndpoint endpoint, bool filter)
      : directory_(std::move(machineDirectory)), endpoint_(std::move(endpoint)), filter_(filter) {}
  ~MMDevice() override = default;
  void* Find(REFIID riid) override;
  DWORD CurrentState() const;

  std::string directory_;
  machine::AudioEndpoint endpoint_;  // for a filter: the endpoint it serves
  bool filter_;
};

}  // namespace winapi
