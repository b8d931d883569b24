#pragma once
// The capture filter of a video-input device. A virtual camera's filter carries its driver's
// property set: frames pushed in, the image format read out, the event handles registered.
#include <dshow.h>

#include <machine/DeviceStack.h>

#include <atomic>
#include <string>

#include "shared/ComObject.h"

namespace winapi {

class CameraFilter final : public DualComObject<IBaseFilter, IKsPropertySet> {
 public:
  CameraFilter(std::string machineDirectory, machine::VideoInputDevice device);

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) override;
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR Id, IPin** ppPin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* pVendorInfo) override;

  HRESULT STDMETHODCALLTYPE Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                                LPVOID pPropData, DWORD cbPropData) override;
  HRESULT STDMETHODCALLTYPE Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                                LPVOID pPropData, DWORD cbPropData, DWORD* pcbReturned) override;
  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override;

 private:
  ~CameraFilter() override = default;
  void* Find(REFIID riid) override;
  bool IsVirtualCamera(REFGUID set) const;
  HRESULT PushFrame(const BYTE* record, DWORD size);
  uint32_t FrameBytes();
  HRESULT RegisterEvents(const BYTE* record, DWORD size);
  void Log(machine::DriverRequest::Kind kind, DWORD id, LPVOID instance, DWORD instanceSize, const void* payload,
           DWORD payloadSize, DWORD outputSize, HRESULT hr) const;

  std::string directory_;
  machine::VideoInputDevice device_;
  std::atomic<int> state_{State_Stopped};
  // Found at the first frame, kept for the filter's life; one caller pushes at a time.
  std::atomic<machine::FrameBuffer*> frames_{nullptr};
  // The image size of the camera's format, read at the first frame.
  static constexpr uint32_t kUnread = UINT32_MAX;
  std::atomic<uint32_t> frameBytes_{kUnread};
};

}  // namespace winapi
