#pragma once
// The kernel-streaming control of a virtual microphone's or speaker's adapter filter: the
// audio driver's device-specific requests by topology node.
#include <ksproxy.h>

#include <string>

#include "shared/ComObject.h"

namespace winapi {

class AudioControl : public ComObject<IKsControl> {
 public:
  // serial 0: a filter of another driver, which knows none of these requests.
  AudioControl(std::string machineDirectory, uint32_t serial, bool speaker)
      : ComObject(IID_IKsControl), directory_(std::move(machineDirectory)), serial_(serial), speaker_(speaker) {}

  HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY Property, ULONG PropertyLength, LPVOID PropertyData,
                                       ULONG DataLength, ULONG* BytesReturned) override;
  HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD, ULONG, LPVOID, ULONG, ULONG* BytesReturned) override;
  HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG* BytesReturned) override;

 private:
  // The driver sees its handle closed with the last reference.
  ~AudioControl() override;
  uint32_t DevSpecific(ULONG node, bool get, BYTE* data, ULONG length, ULONG* returned);

  std::string directory_;
  uint32_t serial_;
  bool speaker_;
};

}  // namespace winapi
