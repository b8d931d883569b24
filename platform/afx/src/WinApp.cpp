/*
 * Keeps the process's application object and instance handle in a mutex-guarded module state that
 * AfxGetApp, AfxGetInstanceHandle and AfxGetAppName read. Constructing a CWinApp registers it.
 * AfxWinInit later hands it the instance handle, command line and show flag; only then is the
 * executable's name known, and it also becomes the application name when none was given.
 */
#include <afxwin.h>

#include <mutex>

namespace {

// The module state of the framework: the application object and the instance handle.
struct ModuleState {
  std::mutex lock;
  CWinApp* app = nullptr;
  HINSTANCE instance = nullptr;
};

ModuleState& TheModuleState() {
  static ModuleState* state = new ModuleState;  // outlives the application object
  return *state;
}

// The executable's file name without its directory and extension.
std::wstring ExecutableName() {
  wchar_t path[MAX_PATH * 2];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  std::wstring name(path, length);
  size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind(L'.');
  // "C:\tools\app.exe" gives "app"; the dot > 0 test keeps a name that merely begins with a dot
  // whole.
  if (dot != std::wstring::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

CWinApp::CWinApp(LPCTSTR lpszAppName) {
  if (lpszAppName) {
    givenName_ = lpszAppName;
    // m_pszAppName points into givenName_, so that string must stay unchanged while the pointer is
    // used.
    m_pszAppName = givenName_.c_str();
  }
  ModuleState& state = TheModuleState();
  std::lock_guard<std::mutex> hold(state.lock);
  // The most recently constructed application is the registered one.
  state.app = this;
}

CWinApp::~CWinApp() {
  ModuleState& state = TheModuleState();
  std::lock_guard<std::mutex> hold(state.lock);
  // Clears the registration only if no later application has replaced this one.
  if (state.app == this) state.app = nullptr;
}

void CWinApp::SetCurrentHandles(HINSTANCE instance, LPTSTR commandLine, int showCommand) {
  m_hInstance = instance;
  m_lpCmdLine = commandLine;
  m_nCmdShow = showCommand;
  exeName_ = ExecutableName();
  m_pszExeName = exeName_.c_str();
  if (givenName_.empty()) {
    appName_ = exeName_;
    m_pszAppName = appName_.c_str();
  }
}

BOOL AFXAPI AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow) {
  ModuleState& state = TheModuleState();
  CWinApp* app;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.instance = hInstance;
    app = state.app;
  }
  // The call runs after the lock is released, so SetCurrentHandles does not hold the module state.
  if (app) app->SetCurrentHandles(hInstance, lpCmdLine, nCmdShow);
  return TRUE;
}

CWinApp* AFXAPI AfxGetApp() {
  ModuleState& state = TheModuleState();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.app;
}

HINSTANCE AFXAPI AfxGetInstanceHandle() {
  ModuleState& state = TheModuleState();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.instance;
}

LPCTSTR AFXAPI AfxGetAppName() {
  CWinApp* app = AfxGetApp();
  return app ? app->m_pszAppName : nullptr;
}
