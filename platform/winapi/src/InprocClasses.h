#pragma once
// The COM classes that CoCreateInstance makes in process. Each area of winapi that offers
// classes adds its entries to InprocClasses().
#include <combaseapi.h>

#include <vector>

namespace winapi {

struct InprocClass {
  const CLSID* clsid;
  // Makes a new object and hands it out as riid with one reference; a class that the machine
  // does not have answers REGDB_E_CLASSNOTREG.
  HRESULT (*create)(REFIID riid, void** object);
};

const std::vector<InprocClass>& InprocClasses();

}  // namespace winapi
