// Directory searches (FindFirstFileW) and removing directories.
#include <windows.h>

#include "shared/KernelObject.h"
#include "shared/PathMapping.h"
#include "shared/TextConversion.h"

#include <machine/TextCodec.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// A search: the matching entries, listed once when it starts.
class FindObject : public winapi::KernelObject {
 public:
  // Filled once by FindFirstFileW; files added or removed afterwards are not seen by this search.
  std::vector<WIN32_FIND_DATAW> entries;
  // Index of the entry FindNextFileW returns next; FindFirstFileW sets it to 1 because it hands
  // out entry 0 itself.
  size_t next = 0;
};

// "*" any run of characters, "?" one character; without regard to case.
bool Matches(const std::string& pattern, const std::string& name) {
  // Shortcut: "*.*" matches every name here, including names without a dot.
  if (pattern == "*.*" || pattern == "*") return true;
  std::string p = machine::TextCodec::FoldCase(pattern), n = machine::TextCodec::FoldCase(name);
  // Greedy matching with backtracking: star remembers the last '*' seen, and mark is the name
  // position that '*' has absorbed up to.
  size_t pi = 0, ni = 0, star = std::string::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star != std::string::npos) {
      // Backtrack so the last '*' takes one more character. For "a*c" against "abcc", the first
      // 'c' matches at index 2 and the pattern ends, so '*' takes "bc" and the final 'c' matches
      // index 3.
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

FILETIME ToFileTime(const struct timespec& time) {
  // 100-ns intervals since 1601.
  uint64_t ticks = (static_cast<uint64_t>(time.tv_sec) + 11644473600ULL) * 10000000ULL + time.tv_nsec / 100;
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

WIN32_FIND_DATAW Describe(const std::string& name, const struct stat& info) {
  WIN32_FIND_DATAW data = {};
  // Directories get only the directory attribute. Other entries are marked archive, plus read-only
  // when the owner's write bit is clear.
  data.dwFileAttributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!S_ISDIR(info.st_mode) && !(info.st_mode & S_IWUSR)) data.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  // st_ctim is the Linux status-change time and stands in as the creation time.
  data.ftCreationTime = ToFileTime(info.st_ctim);
  data.ftLastAccessTime = ToFileTime(info.st_atim);
  data.ftLastWriteTime = ToFileTime(info.st_mtim);
  uint64_t size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
  std::wstring wide = winapi::ToWide(name);
  // The name is cut to MAX_PATH-1 units so the terminator always fits in cFileName.
  size_t length = std::min(wide.size(), static_cast<size_t>(MAX_PATH - 1));
  std::wmemcpy(data.cFileName, wide.c_str(), length);
  data.cFileName[length] = L'\0';
  return data;
}

}  // namespace

HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!lpFileName || !*lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring whole = lpFileName;
  size_t slash = whole.find_last_of(L"\\/");
  // Without a separator the search runs in "."; otherwise the directory part keeps its trailing
  // separator.
  std::wstring directoryPart = slash == std::wstring::npos ? L"." : whole.substr(0, slash + 1);
  std::string pattern = winapi::ToUtf8(whole.substr(slash == std::wstring::npos ? 0 : slash + 1).c_str());
  // A name ending in a separator, such as "C:\dir\", has no pattern and finds nothing.
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string directory = winapi::LinuxPath(directoryPart.c_str());
  // An empty mapped path counts as a missing directory.
  DIR* dir = directory.empty() ? nullptr : ::opendir(directory.c_str());
  if (!dir) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_shared<FindObject>();
  // Without '*' or '?', the first case-insensitive equal name is taken and the scan stops (see the
  // break below).
  bool wild = pattern.find_first_of("*?") != std::string::npos;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    bool dots = name == "." || name == "..";
    // The drive's root has no "." and "..".
    if (dots && directory == winapi::LinuxPath(L"C:\\")) continue;
    if (wild ? !Matches(pattern, name) : !machine::TextCodec::EqualsIgnoreCase(pattern, name)) continue;
    struct stat info;
    // Entries that cannot be stat'ed are skipped. stat follows links, so a link is described by
    // its target.
    if (::stat((directory + "/" + name).c_str(), &info) != 0) continue;
    search->entries.push_back(Describe(name, info));
    if (!wild) break;
  }
  ::closedir(dir);
  // With no match, no handle is created and the listing is dropped.
  if (search->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *lpFindFileData = search->entries[0];
  search->next = 1;
  return winapi::InsertHandle(search);
}

BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  auto search = winapi::LookupHandleAs<FindObject>(hFindFile);
  // A null output buffer is reported as an invalid handle too.
  if (!search || !lpFindFileData) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (search->next >= search->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lpFindFileData = search->entries[search->next++];
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
  // The type check comes first, so a handle of another kind is rejected and left in the table.
  if (!winapi::LookupHandleAs<FindObject>(hFindFile) || !winapi::RemoveHandle(hFindFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
  std::string path = winapi::ExistingDirectory(lpPathName);
  // An empty mapping ends the call with FALSE; this function sets no error of its own for it.
  if (path.empty()) return FALSE;
  if (::rmdir(path.c_str()) != 0) {
    // Linux reports a non-empty directory as ENOTEMPTY or EEXIST. Every other rmdir failure
    // becomes access denied.
    SetLastError(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}
