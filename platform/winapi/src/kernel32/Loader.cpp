// The loader over dlopen. A library's Windows name is its file name. A bare name is first
// matched against the modules already loaded, then looked for in the executable's directory,
// C:\Windows\System32, C:\Windows\System, C:\Windows, the current directory and the
// directories of PATH (Windows paths separated by ";"), without regard to case.
// LoadLibraryExW's search flags narrow the search to the executable's directory and
// C:\Windows\System32.
#include <windows.h>

#include "shared/BuiltinExports.h"
#include "shared/PathMapping.h"
#include "shared/TextConversion.h"

#include <machine/MachineDirectory.h>
#include <machine/TextCodec.h>

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cwchar>
#include <map>
#include <mutex>

namespace {

// One entry per distinct dlopen handle, whatever names or paths were used to load it.
struct LoadedModule {
  std::string path;  // the real Linux path
  // Successful LoadLibraryExW returns not yet matched by FreeLibrary. The entry holds a single
  // dlopen reference for all of them.
  int references = 0;
};

struct Modules {
  std::mutex lock;
  std::map<HMODULE, LoadedModule> loaded;
};

Modules& TheModules() {
  // Allocated and never destroyed, so loader calls made while statics are torn down still find it.
  static Modules* modules = new Modules;
  return *modules;
}

HMODULE ExecutableModule() {
  // dlopen(nullptr) yields the main program's handle. It is cached on first use and treated as the
  // executable module everywhere here.
  static HMODULE self = reinterpret_cast<HMODULE>(::dlopen(nullptr, RTLD_NOW));
  return self;
}

std::string ExecutablePath() {
  char path[PATH_MAX];
  // readlink does not terminate the text, so the length builds the string. Failure yields an empty
  // path.
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::string();
  return std::string(path, static_cast<size_t>(length));
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  // When resolving fails the given path comes back unchanged, so comparisons then use the
  // unresolved text.
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool IsFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// ".dll" is added to a name without an extension; a trailing dot means "no extension".
std::string LibraryFileName(std::string name) {
  size_t slash = name.find_last_of("\\/");
  std::string last = name.substr(slash == std::string::npos ? 0 : slash + 1);
  // Only the last component decides the extension: "foo." becomes "foo", "foo" becomes "foo.dll",
  // and "a.b\lib" becomes "a.b\lib.dll".
  if (!last.empty() && last.back() == '.') name.pop_back();
  else if (last.find('.') == std::string::npos) name += ".dll";
  return name;
}

std::string FindInDirectory(const std::string& directory, const std::string& name) {
  std::string exact = directory + "/" + name;
  // The exact spelling is tried first. Otherwise the first case-insensitive match in readdir order
  // wins, and directories never match.
  if (IsFile(exact)) return exact;
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return std::string();
  std::string found;
  while (struct dirent* entry = ::readdir(dir)) {
    if (machine::TextCodec::EqualsIgnoreCase(entry->d_name, name) && IsFile(directory + "/" + entry->d_name)) {
      found = directory + "/" + entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// The directories of the PATH variable, empty entries left out.
std::vector<std::string> PathEntries() {
  std::vector<std::string> entries;
  const char* path = std::getenv("PATH");
  if (!path) return entries;
  std::string list = path;
  size_t start = 0;
  // The `<=` lets a segment after the last ';' be read. "C:\a;;C:\b;" yields "C:\a" and "C:\b",
  // and start = end + 1 passing the size ends the loop.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(start, end - start);
    // A quoted entry may hold a ";".
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"')
      entry = entry.substr(1, entry.size() - 2);
    if (!entry.empty()) entries.push_back(entry);
    start = end + 1;
  }
  return entries;
}

const DWORD kSearchFlags = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                           LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

// The directories a bare name is looked for in: the standard order without search flags,
// else only those the flags name (there are no user directories to add).
std::vector<std::string> SearchDirectories(DWORD searchFlags) {
  machine::PathMap paths = winapi::CurrentPathMap();
  std::string executable = ExecutablePath();
  // The executable's directory. An empty executable path makes this empty too, since rfind returns
  // npos.
  std::string application = executable.substr(0, executable.rfind('/'));
  // DEFAULT_DIRS stands for both the application directory and System32.
  if (searchFlags & LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)
    searchFlags |= LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
  // Any search flag replaces the standard order with only the named directories.
  if (searchFlags) {
    std::vector<std::string> directories;
    if (searchFlags & LOAD_LIBRARY_SEARCH_APPLICATION_DIR) directories.push_back(application);
    if (searchFlags & LOAD_LIBRARY_SEARCH_SYSTEM32)
      directories.push_back(paths.ToLinux("C:\\Windows\\System32"));
    return directories;
  }
  std::vector<std::string> directories = {application};
  for (const char* windows : {"C:\\Windows\\System32", "C:\\Windows\\System", "C:\\Windows"})
    directories.push_back(paths.ToLinux(windows));
  char current[PATH_MAX];
  // If getcwd fails, the current directory is left out.
  if (::getcwd(current, sizeof current)) directories.push_back(current);
  for (const std::string& entry : PathEntries()) {
    std::string directory = paths.ToLinux(entry);
    // PATH entries that the path map cannot translate are dropped.
    if (!directory.empty()) directories.push_back(directory);
  }
  return directories;
}

std::string SearchLibrary(const std::string& name, DWORD searchFlags) {
  // Directories are tried in order, and the first one holding the file wins.
  for (const std::string& directory : SearchDirectories(searchFlags)) {
    std::string found = FindInDirectory(directory, name);
    if (!found.empty()) return found;
  }
  return std::string();
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// A loaded module whose file has the bare name; NULL when none. The caller holds the lock.
HMODULE FindLoadedByName(Modules& modules, const std::string& name) {
  for (auto& entry : modules.loaded)
    if (machine::TextCodec::EqualsIgnoreCase(BaseName(entry.second.path), name)) return entry.first;
  return nullptr;
}

}  // namespace

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) { return LoadLibraryExW(lpLibFileName, nullptr, 0); }

HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  // Only the search flags are offered.
  if (!lpLibFileName || !*lpLibFileName || hFile || (dwFlags & ~kSearchFlags)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string name = LibraryFileName(winapi::ToUtf8(lpLibFileName));
  bool hasPath = name.find_first_of("\\/") != std::string::npos;
  if (!hasPath) {
    // Built-in modules come first and are not reference-counted.
    if (HMODULE builtin = winapi::FindBuiltinModule(name)) return builtin;
    // A module of that name that is loaded already serves, wherever it was loaded from.
    Modules& modules = TheModules();
    std::lock_guard<std::mutex> hold(modules.lock);
    if (HMODULE loaded = FindLoadedByName(modules, name)) {
      // Counts the load without another dlopen, so FreeLibrary must be called once per successful
      // load.
      modules.loaded[loaded].references += 1;
      return loaded;
    }
  }

  // A name with a directory part is only translated, never searched for.
  std::string path = hasPath ? winapi::CurrentPathMap().ToLinux(name) : SearchLibrary(name, dwFlags);
  // IsFile also rejects directories and special files.
  if (path.empty() || !IsFile(path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // RTLD_LOCAL keeps the library's symbols out of the global namespace, so later libraries do not
  // bind to them.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  HMODULE module = reinterpret_cast<HMODULE>(handle);
  Modules& modules = TheModules();
  std::lock_guard<std::mutex> hold(modules.lock);
  // A new handle creates an entry with zero references. Loading the same file under another name
  // gives the same dlopen handle and so finds the existing entry.
  LoadedModule& entry = modules.loaded[module];
  // The resolved path is recorded only on the first load; it is what the name and path lookups
  // compare against.
  if (entry.references == 0) entry.path = RealPath(path);
  else ::dlclose(handle);  // the module holds one dlopen reference for all of its loads
  entry.references += 1;
  return module;
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  // The executable and built-in modules are never counted, so freeing them always succeeds.
  if (hLibModule == ExecutableModule() || !winapi::BuiltinModuleName(hLibModule).empty()) return TRUE;
  Modules& modules = TheModules();
  std::lock_guard<std::mutex> hold(modules.lock);
  auto found = modules.loaded.find(hLibModule);
  if (found == modules.loaded.end()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // dlclose runs only when the last load is freed, which matches the single reference the entry
  // keeps.
  if (--found->second.references == 0) {
    ::dlclose(reinterpret_cast<void*>(hLibModule));
    modules.loaded.erase(found);
  }
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  // Pointer values up to 0xFFFF carry an ordinal rather than a name, following the Windows
  // convention.
  if (!lpProcName || reinterpret_cast<uintptr_t>(lpProcName) <= 0xFFFF) {
    SetLastError(ERROR_PROC_NOT_FOUND);  // lookups by ordinal are not offered
    return nullptr;
  }
  // A null module means the executable itself.
  if (!hModule) hModule = ExecutableModule();
  if (!winapi::BuiltinModuleName(hModule).empty()) {
    FARPROC function = winapi::FindBuiltinExport(hModule, lpProcName);
    if (!function) SetLastError(ERROR_PROC_NOT_FOUND);
    return function;
  }
  // Handles this loader did not hand out are refused before they reach dlsym.
  if (hModule != ExecutableModule()) {
    Modules& modules = TheModules();
    std::lock_guard<std::mutex> hold(modules.lock);
    if (!modules.loaded.count(hModule)) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
  }
  void* symbol = ::dlsym(reinterpret_cast<void*>(hModule), lpProcName);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  if (!lpModuleName) return ExecutableModule();
  std::string name = LibraryFileName(winapi::ToUtf8(lpModuleName));
  // Built-ins match on the base name even when a directory part is given.
  if (HMODULE builtin = winapi::FindBuiltinModule(BaseName(name))) return builtin;
  bool hasPath = name.find_first_of("\\/") != std::string::npos;
  // With a directory part, resolved Linux paths are compared exactly. A bare name is compared
  // without regard to case against base names.
  std::string wanted = hasPath ? RealPath(winapi::CurrentPathMap().ToLinux(name)) : name;
  std::string executable = ExecutablePath();
  bool isExecutable = hasPath ? wanted == RealPath(executable)
                              : machine::TextCodec::EqualsIgnoreCase(BaseName(executable), name);
  if (isExecutable) return ExecutableModule();
  Modules& modules = TheModules();
  std::lock_guard<std::mutex> hold(modules.lock);
  // A bare name matches a loaded module's base name, while a path must equal the stored resolved
  // path.
  if (!hasPath)
    if (HMODULE loaded = FindLoadedByName(modules, name)) return loaded;
  for (auto& entry : modules.loaded)
    if (hasPath && entry.second.path == wanted) return entry.first;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::string path;
  if (!hModule || hModule == ExecutableModule()) {
    // The executable's Linux path is given back in its Windows form.
    path = machine::PathMap::ToZ(ExecutablePath());
  } else if (!winapi::BuiltinModuleName(hModule).empty()) {
    // Built-in modules report a path under System32.
    path = "C:\\Windows\\System32\\" + winapi::BuiltinModuleName(hModule);
  } else {
    Modules& modules = TheModules();
    std::lock_guard<std::mutex> hold(modules.lock);
    auto found = modules.loaded.find(hModule);
    if (found == modules.loaded.end()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = machine::PathMap::ToZ(found->second.path);
  }
  std::wstring wide = winapi::ToWide(path);
  // A missing or empty buffer gives 0 and ERROR_INSUFFICIENT_BUFFER.
  if (nSize == 0 || !lpFilename) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // For a 10-unit path with nSize 5, four units and a terminator are written and 5 is returned.
  if (wide.size() + 1 > nSize) {
    // Truncated and terminated, as Windows does it.
    std::wmemcpy(lpFilename, wide.c_str(), nSize - 1);
    lpFilename[nSize - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::wmemcpy(lpFilename, wide.c_str(), wide.size() + 1);
  // On success the length is returned without the terminator.
  return static_cast<DWORD>(wide.size());
}
