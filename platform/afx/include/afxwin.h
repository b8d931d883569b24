#pragma once
// The MFC application: the one application object of the program and the initialisation of
// the framework for a console program (AfxWinInit).
#include <afx.h>

#include <string>

#define AFXAPI

class CWinThread : public CObject {
 public:
  CWinThread() = default;
  ~CWinThread() override = default;
  virtual BOOL InitInstance();
  virtual int ExitInstance();
};

class CWinApp : public CWinThread {
 public:
  // The program's one application object; made before the entry function runs.
  explicit CWinApp(LPCTSTR lpszAppName = NULL);
  ~CWinApp() override;

  // Set by AfxWinInit: the application name is the one given, else the executable's name.
  LPCTSTR m_pszAppName = nullptr;
  LPCTSTR m_pszExeName = nullptr;
  HINSTANCE m_hInstance = nullptr;
  LPTSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = 0;

 private:
  friend BOOL AFXAPI AfxWinInit(HINSTANCE, HINSTANCE, LPTSTR, int);
  void SetCurrentHandles(HINSTANCE instance, LPTSTR commandLine, int showCommand);

  std::wstring givenName_;
  std::wstring appName_;
  std::wstring exeName_;
};

// Initialises the framework for this module against the application object (if there is
// one). hPrevInstance is always NULL in Win32.
BOOL AFXAPI AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);
CWinApp* AFXAPI AfxGetApp();
HINSTANCE AFXAPI AfxGetInstanceHandle();
LPCTSTR AFXAPI AfxGetAppName();
