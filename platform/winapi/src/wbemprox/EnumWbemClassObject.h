#pragma once
// The objects of one query, handed out in order. A forward-only enumerator lets go of each
// object once it has handed it out and cannot be reset or cloned.
#include <wbemcli.h>

#include <mutex>
#include <vector>

#include "shared/ComObject.h"

namespace winapi {

class EnumWbemClassObject : public ComObject<IEnumWbemClassObject> {
 public:
  // Takes over one reference of each object.
  EnumWbemClassObject(std::vector<IWbemClassObject*> objects, bool forwardOnly);

  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Next(long lTimeout, ULONG uCount, IWbemClassObject** apObjects,
                                 ULONG* puReturned) override;
  HRESULT STDMETHODCALLTYPE NextAsync(ULONG uCount, IWbemObjectSink* pSink) override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject** ppEnum) override;
  HRESULT STDMETHODCALLTYPE Skip(long lTimeout, ULONG nCount) override;

 protected:
  ~EnumWbemClassObject() override;

 private:
  std::mutex lock_;
  std::vector<IWbemClassObject*> objects_;
  size_t next_ = 0;
  bool forwardOnly_;
};

}  // namespace winapi
