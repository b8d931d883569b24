/*
 * Declares IKsControl, the COM interface named by IID_IKsControl. Each of its three calls takes a
 * request structure with its length, a data buffer with its length, and an out count of the bytes
 * returned.
 */
#pragma once
// IKsControl: property, method and event requests to a kernel-streaming driver.
#include <ks.h>
#include <unknwn.h>

extern "C" const IID IID_IKsControl;

struct IKsControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY Property, ULONG PropertyLength, LPVOID PropertyData,
                                               ULONG DataLength, ULONG* BytesReturned) = 0;
  virtual HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD Method, ULONG MethodLength, LPVOID MethodData,
                                             ULONG DataLength, ULONG* BytesReturned) = 0;
  virtual HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT Event, ULONG EventLength, LPVOID EventData,
                                            ULONG DataLength, ULONG* BytesReturned) = 0;
};
