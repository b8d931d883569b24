#pragma once
// COM helpers of ATL: the interface smart pointer CComPtr and the BSTR owner CComBSTR.
#include <objbase.h>

// Holds one reference to an interface and releases it when it goes.
template <class T>
class CComPtr {
 public:
  CComPtr() : p(nullptr) {}
  CComPtr(T* lp) : p(lp) {
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& other) : CComPtr(other.p) {}
  ~CComPtr() {
    if (p) p->Release();
  }
  CComPtr& operator=(T* lp) {
    if (lp) lp->AddRef();
    if (p) p->Release();
    p = lp;
    return *this;
  }
  CComPtr& operator=(const CComPtr& other) { return *this = other.p; }

  operator T*() const { return p; }
  T& operator*() const { return *p; }
  T* operator->() const { return p; }
  bool operator!() const { return p == nullptr; }
  // For an out-parameter that receives a reference; the pointer must be empty.
  T** operator&() { return &p; }

  void Release() {
    T* held = p;
    p = nullptr;
    if (held) held->Release();
  }
  void Attach(T* other) {
    if (p) p->Release();
    p = other;
  }
  T* Detach() {
    T* held = p;
    p = nullptr;
    return held;
  }

  T* p;
};

// Owns one BSTR and frees it when it goes.
class CComBSTR {
 public:
  CComBSTR() : m_str(nullptr) {}
  CComBSTR(LPCOLESTR pSrc) : m_str(pSrc ? SysAllocString(pSrc) : nullptr) {}
  CComBSTR(int nSize, LPCOLESTR sz) : m_str(SysAllocStringLen(sz, static_cast<UINT>(nSize))) {}
  CComBSTR(const CComBSTR& src) : m_str(src.Copy()) {}
  ~CComBSTR() { SysFreeString(m_str); }
  CComBSTR& operator=(const CComBSTR& src) {
    if (this != &src) {
      SysFreeString(m_str);
      m_str = src.Copy();
    }
    return *this;
  }

  operator BSTR() const { return m_str; }
  // For an out-parameter that receives a string; the string must be empty.
  BSTR* operator&() { return &m_str; }
  unsigned int Length() const { return SysStringLen(m_str); }
  BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, SysStringLen(m_str)) : nullptr; }
  void Empty() {
    SysFreeString(m_str);
    m_str = nullptr;
  }

  BSTR m_str;
};
