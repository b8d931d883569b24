/*
 * Declares the DirectShow interfaces used to find capture devices. ICreateDevEnum yields an
 * IEnumMoniker over one device category, each moniker can be bound to an IBaseFilter, and
 * IKsPropertySet reads or writes driver properties on that filter. IBaseFilter extends
 * IMediaFilter, which extends IPersist, so the inherited methods keep their vtable positions ahead
 * of the new ones.
 */
#pragma once
// DirectShow interfaces: the system device enumerator, filters, and the property set of a
// filter's driver.
#include <objbase.h>
#include <objidl.h>
#include <ocidl.h>

// Media time in 100-nanosecond units.
typedef LONGLONG REFERENCE_TIME;

struct IPin;
struct IEnumPins;
struct IFilterGraph;
struct IReferenceClock;

extern "C" const IID IID_ICreateDevEnum;
extern "C" const IID IID_IMediaFilter;
extern "C" const IID IID_IBaseFilter;
extern "C" const IID IID_IKsPropertySet;

// Flags of ICreateDevEnum::CreateClassEnumerator.
#define CDEF_CLASS_DEFAULT 0x0001
#define CDEF_BYPASS_CLASS_MANAGER 0x0002
#define CDEF_MERIT_ABOVE_DO_NOT_USE 0x0008
#define CDEF_DEVMON_CMGR_DEVICE 0x0010
#define CDEF_DEVMON_DMO 0x0020
#define CDEF_DEVMON_PNP_DEVICE 0x0040
#define CDEF_DEVMON_FILTER 0x0080
// Covers the four DEVMON bits, 0x10 through 0x80, so masking the flags with it keeps only the
// selection of device kinds.
#define CDEF_DEVMON_SELECTIVE_MASK 0x00f0

struct ICreateDevEnum : public IUnknown {
  // S_FALSE with no enumerator when the category has no device.
  virtual HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker,
                                                          DWORD dwFlags) = 0;
};

// A filter moves between these states through Stop, Pause and Run on IMediaFilter.
typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;

#define MAX_FILTER_NAME 128
// achName holds at most MAX_FILTER_NAME wide characters, terminator included; a non-null pGraph is
// a reference that the caller must release.
typedef struct _FilterInfo {
  WCHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;
} FILTER_INFO;

struct IMediaFilter : public IPersist {
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) = 0;
  // Waits up to the timeout for a pending state change to finish before reporting the state.
  virtual HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* pClock) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) = 0;
};

struct IBaseFilter : public IMediaFilter {
  virtual HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR Id, IPin** ppPin) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* pVendorInfo) = 0;
};

#ifndef KSPROPERTY_SUPPORT_GET
// These bits combine, so a property that can be both read and written reports 3.
#define KSPROPERTY_SUPPORT_GET 1
#define KSPROPERTY_SUPPORT_SET 2
#endif

struct IKsPropertySet : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData,
                                        DWORD cbInstanceData, LPVOID pPropData, DWORD cbPropData) = 0;
  // pcbReturned receives the number of bytes of pPropData that were filled.
  virtual HRESULT STDMETHODCALLTYPE Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData,
                                        DWORD cbInstanceData, LPVOID pPropData, DWORD cbPropData,
                                        DWORD* pcbReturned) = 0;
  // The KSPROPERTY_SUPPORT_* bits of the property.
  virtual HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) = 0;
};
