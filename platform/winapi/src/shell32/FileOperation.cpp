// Shell copies of files and folders, with wildcards in the source names.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

// Splits a list of strings that ends with an extra null; a null list, or one that starts with its
// terminator, gives an empty vector.
std::vector<std::wstring> PathList(LPCWSTR list) {
  std::vector<std::wstring> paths;
  for (LPCWSTR entry = list; entry && *entry; entry += std::wcslen(entry) + 1) paths.push_back(entry);
  return paths;
}

// Declared ahead because CopyTree and CopyMatches call each other, one per level of folders.
DWORD CopyTree(const std::wstring& from, const std::wstring& to);

// Copies the entries a source names (its last name may hold wildcards) into the folder.
DWORD CopyMatches(const std::wstring& source, const std::wstring& folder) {
  // The folder part of the source; a bare pattern such as "*.txt" is searched in ".", the current
  // directory.
  size_t slash = source.find_last_of(L"\\/");
  std::wstring directory = slash == std::wstring::npos ? L"." : source.substr(0, slash);
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(source.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return ERROR_FILE_NOT_FOUND;
  DWORD result = 0;
  do {
    std::wstring name = entry.cFileName;
    // Skips the self and parent entries that a "\*" search returns, since CopyTree on "." would
    // recurse into the same folder without end.
    if (name == L"." || name == L"..") continue;
    DWORD step = CopyTree(directory + L"\\" + name, folder + L"\\" + name);
    // Keeps the last failing code but goes on copying the remaining matches.
    if (step != 0) result = step;
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return result;
}

DWORD CopyTree(const std::wstring& from, const std::wstring& to) {
  DWORD attributes = GetFileAttributesW(from.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
  // A plain file is copied with overwrite allowed (FALSE for bFailIfExists).
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return CopyFileW(from.c_str(), to.c_str(), FALSE) ? 0 : GetLastError();
  if (GetFileAttributesW(to.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(to.c_str(), nullptr))
    return GetLastError();
  // A folder's contents are copied through the same wildcard path, one level deeper.
  return CopyMatches(from + L"\\*", to);
}

}  // namespace

int WINAPI SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp) {
  // Errors come back as the return value, not as the thread's last error.
  if (!lpFileOp || lpFileOp->wFunc != FO_COPY) return ERROR_INVALID_PARAMETER;
  std::vector<std::wstring> sources = PathList(lpFileOp->pFrom), targets = PathList(lpFileOp->pTo);
  // Exactly one target folder is accepted.
  if (sources.empty() || targets.size() != 1) return ERROR_INVALID_PARAMETER;
  const std::wstring& folder = targets[0];
  // The target folder is made without asking.
  if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(folder.c_str(), nullptr))
    return static_cast<int>(GetLastError());
  DWORD result = 0;
  for (const std::wstring& source : sources) {
    DWORD step = CopyMatches(source, folder);
    if (step != 0) result = step;
  }
  lpFileOp->fAnyOperationsAborted = FALSE;
  return static_cast<int>(result);
}
