#pragma once
// Modules built into winapi, such as "kernel32.dll": GetModuleHandleW and LoadLibraryW find
// them by name, and GetProcAddress looks their functions up in a table that the areas of
// winapi fill. Register from a source file that the program links anyway (one whose other
// functions it calls), or from a function that runs before the lookup: a static library
// leaves out object files that nothing refers to.
#include <windows.h>

#include <string>

namespace winapi {

void RegisterBuiltinExport(const char* module, const char* name, FARPROC function);
// The module handle of a built-in module, NULL when no such module is built in. "kernel32"
// and "kernel32.dll" name the same module, in any letter case.
HMODULE FindBuiltinModule(const std::string& name);
// The built-in module's name, empty when module is not one.
std::string BuiltinModuleName(HMODULE module);
FARPROC FindBuiltinExport(HMODULE module, const char* name);

}  // namespace winapi
