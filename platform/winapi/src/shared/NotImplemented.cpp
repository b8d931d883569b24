#include "shared/NotImplemented.h"

#include "shared/TextConversion.h"

#include <windows.h>

#include <mutex>
#include <set>
#include <string>

namespace winapi {

HRESULT NotImplemented(const char* name) {
  static std::mutex* lock = new std::mutex;
  static auto* reported = new std::set<std::string>;
  try {
    bool first = false;
    {
      std::lock_guard<std::mutex> hold(*lock);
      first = reported->insert(name).second;
    }
    if (first) OutputDebugStringW(ToWide(std::string("fixme: ") + name + " is not implemented\n").c_str());
  } catch (...) {
    // Short of memory the report is left out; the answer stays.
  }
  return E_NOTIMPL;
}

}  // namespace winapi
