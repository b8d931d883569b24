#pragma once
// The settings the service reads once at start-up, and the helpers of the same unit.
#include <string>

// The service executable's directory, ending with a backslash; set by SetModuleDirectory.
extern std::wstring g_moduleDir;
// The receiver program's executable name ("RxAppName"); written only by ReadConfig.
extern std::wstring g_rxAppName;
// The standard Base64 alphabet.
extern const std::string g_base64Chars;

// g_moduleDir = the executable's path with its file name removed.
void SetModuleDirectory();

std::string Base64Encode(const unsigned char* bytes, unsigned int length);
// Stops at the first "=" or the first character outside the alphabet.
std::string Base64Decode(const std::string& text);
bool IsBase64Char(unsigned char c);

// Deletes the directory with everything in it.
void DeleteDirectory(const std::wstring& path);
// Deletes everything in the directory but keeps it.
void EmptyDirectory(const std::wstring& path);
