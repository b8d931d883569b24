/*
 * Declares the audio endpoint COM interfaces. An IMMDeviceEnumerator, created from
 * CLSID_MMDeviceEnumerator, lists endpoints by data flow and state into an IMMDeviceCollection, or
 * hands out a default endpoint or one named by its id as an IMMDevice. A device then yields its
 * id, its state, a property store or an activated interface, and IMMEndpoint reports which way its
 * audio flows.
 */
#pragma once
// Core Audio: the audio endpoint devices of the machine.
#include <objbase.h>
#include <propsys.h>

// eAll asks for both directions; the _enum_count values give the number of real members and are
// not flows or roles themselves.
typedef enum __MIDL___MIDL_itf_mmdeviceapi_0000_0000_0001 {
  eRender = 0,
  eCapture = 1,
  eAll = 2,
  EDataFlow_enum_count = 3,
} EDataFlow;

typedef enum __MIDL___MIDL_itf_mmdeviceapi_0000_0000_0002 {
  eConsole = 0,
  eMultimedia = 1,
  eCommunications = 2,
  ERole_enum_count = 3,
} ERole;

// The states are single bits, so masks OR them together: DEVICE_STATEMASK_ALL is 0x1 | 0x2 | 0x4 |
// 0x8 = 0xf.
#define DEVICE_STATE_ACTIVE 0x00000001
#define DEVICE_STATE_DISABLED 0x00000002
#define DEVICE_STATE_NOTPRESENT 0x00000004
#define DEVICE_STATE_UNPLUGGED 0x00000008
#define DEVICE_STATEMASK_ALL 0x0000000f

// An endpoint whose device is gone, asked for what it can no longer give.
#define E_NOTFOUND HRESULT_FROM_WIN32(ERROR_NOT_FOUND)

struct IMMNotificationClient;

extern "C" const CLSID CLSID_MMDeviceEnumerator;
extern "C" const IID IID_IMMDeviceEnumerator;
extern "C" const IID IID_IMMDeviceCollection;
extern "C" const IID IID_IMMDevice;
extern "C" const IID IID_IMMEndpoint;

struct IMMDevice : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD dwClsCtx, PROPVARIANT* pActivationParams,
                                            void** ppInterface) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD stgmAccess, IPropertyStore** ppProperties) = 0;
  // The id in task memory (CoTaskMemFree).
  virtual HRESULT STDMETHODCALLTYPE GetId(LPWSTR* ppstrId) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetState(DWORD* pdwState) = 0;
};

struct IMMDeviceCollection : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(UINT* pcDevices) = 0;
  virtual HRESULT STDMETHODCALLTYPE Item(UINT nDevice, IMMDevice** ppDevice) = 0;
};

struct IMMEndpoint : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDataFlow(EDataFlow* pDataFlow) = 0;
};

struct IMMDeviceEnumerator : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow dataFlow, DWORD dwStateMask,
                                                      IMMDeviceCollection** ppDevices) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role,
                                                           IMMDevice** ppEndpoint) = 0;
  // pwstrId takes an id string such as the one GetId returns.
  virtual HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR pwstrId, IMMDevice** ppDevice) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* pClient) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* pClient) = 0;
};
