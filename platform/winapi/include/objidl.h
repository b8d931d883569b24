/*
 * Declares the persistence and moniker interfaces as abstract structs whose pure virtual methods,
 * in declared order, form the vtable every implementing object must lay out, so members must not
 * be reordered or inserted. IMoniker extends IPersistStream, which extends IPersist, which extends
 * IUnknown, so a moniker can also be saved to and loaded from a stream. IEnumMoniker hands out
 * IMoniker pointers in batches. Only the shapes and their IIDs are declared; each IID must be
 * defined in exactly one translation unit.
 */
#pragma once
// COM persistence and monikers: IPersist, IPersistStream, IMoniker, IEnumMoniker.
#include <unknwn.h>

#ifndef MK_S_REDUCED_TO_SELF
// Guarded so that a definition from another header takes precedence; the severity bit is clear, so
// SUCCEEDED counts this code as a success.
#define MK_S_REDUCED_TO_SELF ((HRESULT)0x000401E2L)
#endif

// Forward declarations let the methods below take pointers to these types without their full
// definitions.
struct IStream;
struct IBindCtx;
struct IMoniker;
struct IEnumMoniker;
typedef IMoniker* LPMONIKER;
typedef IBindCtx* LPBC;

// C linkage keeps the names unmangled, so the single definition of each IID can come from either a
// C or a C++ unit.
extern "C" const IID IID_IPersist;
extern "C" const IID IID_IPersistStream;
extern "C" const IID IID_IMoniker;
extern "C" const IID IID_IEnumMoniker;

struct IPersist : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) = 0;
};

struct IPersistStream : public IPersist {
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IStream* pStm) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(IStream* pStm, BOOL fClearDirty) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* pcbSize) = 0;
};

// These slots follow the inherited ones, so the vtable runs IUnknown, IPersist, IPersistStream,
// then these methods in this order.
struct IMoniker : public IPersistStream {
  virtual HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult,
                                                 void** ppvResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid,
                                                  void** ppvObj) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reduce(IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker** ppmkToLeft,
                                           IMoniker** ppmkReduced) = 0;
  virtual HRESULT STDMETHODCALLTYPE ComposeWith(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric,
                                                IMoniker** ppmkComposite) = 0;
  virtual HRESULT STDMETHODCALLTYPE Enum(BOOL fForward, IEnumMoniker** ppenumMoniker) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsEqual(IMoniker* pmkOtherMoniker) = 0;
  virtual HRESULT STDMETHODCALLTYPE Hash(DWORD* pdwHash) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsRunning(IBindCtx* pbc, IMoniker* pmkToLeft, IMoniker* pmkNewlyRunning) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTimeOfLastChange(IBindCtx* pbc, IMoniker* pmkToLeft, FILETIME* pFileTime) = 0;
  virtual HRESULT STDMETHODCALLTYPE Inverse(IMoniker** ppmk) = 0;
  virtual HRESULT STDMETHODCALLTYPE CommonPrefixWith(IMoniker* pmkOther, IMoniker** ppmkPrefix) = 0;
  virtual HRESULT STDMETHODCALLTYPE RelativePathTo(IMoniker* pmkOther, IMoniker** ppmkRelPath) = 0;
  // The name in task memory (CoTaskMemFree).
  virtual HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft,
                                                   LPOLESTR* ppszDisplayName) = 0;
  virtual HRESULT STDMETHODCALLTYPE ParseDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR pszDisplayName,
                                                     ULONG* pchEaten, IMoniker** ppmkOut) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsSystemMoniker(DWORD* pdwMksys) = 0;
};

// The enumerator keeps a position: Next fetches and advances, Skip advances without fetching,
// Reset returns to the start and Clone copies the current position.
struct IEnumMoniker : public IUnknown {
  // S_OK when celt monikers were fetched, S_FALSE when fewer were left.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG celt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker** ppenum) = 0;
};
