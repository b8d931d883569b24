#pragma once
// The MFC core: the root class of the framework's objects.
#include <windows.h>

class CObject {
 public:
  virtual ~CObject() = default;

 protected:
  CObject() = default;

 private:
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};
