#pragma once
// The MFC core: the root class of the framework's objects, its exceptions, strings and the
// file-status query.
#include <windows.h>

#include <cstdint>

class CArchive;
class CDumpContext;
class CObject;

// What the run-time class query reports of a class.
struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  const CRuntimeClass* m_pBaseClass;
};

class CObject {
 public:
  virtual const CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;
  virtual void Serialize(CArchive& ar) {}
  virtual void AssertValid() const {}
  virtual void Dump(CDumpContext& dc) const {}

  static const CRuntimeClass classCObject;

 protected:
  CObject() = default;

 private:
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

// The framework throws its exceptions as pointers; the catcher calls Delete.
class CException : public CObject {
 public:
  void Delete() { delete this; }

 protected:
  CException() = default;
};

class CMemoryException : public CException {
 public:
  CMemoryException() = default;
};

[[noreturn]] void AfxThrowMemoryException();

// A point in time, seconds since 1970 (UTC).
class CTime {
 public:
  CTime() = default;
  explicit CTime(int64_t time) : time_(time) {}
  int64_t GetTime() const { return time_; }

 private:
  int64_t time_ = 0;
};

struct CFileStatus {
  CTime m_ctime;
  CTime m_mtime;
  CTime m_atime;
  ULONGLONG m_size = 0;
  BYTE m_attribute = 0;  // FILE_ATTRIBUTE_* bits that fit a byte
  WCHAR m_szFullName[MAX_PATH] = {};
};

class CFile : public CObject {
 public:
  // True when the file or directory exists, with its status filled in.
  static BOOL GetStatus(LPCWSTR lpszFileName, CFileStatus& rStatus);
};

#include <afxstr.h>
