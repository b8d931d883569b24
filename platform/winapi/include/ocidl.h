#pragma once
// IPropertyBag: named properties of an object, read as VARIANTs (a device's friendly name).
#include <oaidl.h>

struct IErrorLog;

extern "C" const IID IID_IPropertyBag;

struct IPropertyBag : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;
};
