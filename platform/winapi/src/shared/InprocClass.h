#pragma once
// A COM class that CoCreateInstance makes in process. Each DLL folder that offers classes
// lists them (as its class factory would on Windows); ole32 gathers the lists.
#include <combaseapi.h>

#include <vector>

namespace winapi {

struct InprocClass {
  const CLSID* clsid;
  // Makes a new object and hands it out as riid with one reference; a class that the machine
  // does not have answers REGDB_E_CLASSNOTREG.
  HRESULT (*create)(REFIID riid, void** object);
};

// Every in-process class of the machine.
const std::vector<InprocClass>& InprocClasses();

}  // namespace winapi
