#pragma once
// For programs that load Skarvel.dll at run time: the 7 exports resolved by name.
#include "Skarvel.h"

struct SkarvelApi {
  decltype(&SkarvelInit) Init;
  decltype(&SkarvelDestroy) Destroy;
  decltype(&SkarvelGetOutputDescription) GetOutputDescription;
  decltype(&SkarvelAcquireNextFrame) AcquireNextFrame;
  decltype(&SkarvelMap) Map;
  decltype(&SkarvelUnmap) Unmap;
  decltype(&SkarvelDrawCursor) DrawCursor;

  // false unless every export was found.
  bool Load(HMODULE library) {
    return Resolve(library, "SkarvelInit", &Init) && Resolve(library, "SkarvelDestroy", &Destroy) &&
           Resolve(library, "SkarvelGetOutputDescription", &GetOutputDescription) &&
           Resolve(library, "SkarvelAcquireNextFrame", &AcquireNextFrame) && Resolve(library, "SkarvelMap", &Map) &&
           Resolve(library, "SkarvelUnmap", &Unmap) && Resolve(library, "SkarvelDrawCursor", &DrawCursor);
  }

 private:
  template <class Function>
  static bool Resolve(HMODULE library, const char* name, Function* function) {
    // Through the generic function type, as -Wcast-function-type wants.
    *function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
    return *function != NULL;
  }
};
