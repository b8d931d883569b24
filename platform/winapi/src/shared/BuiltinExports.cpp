/*
 * Keeps one process-wide table of built-in modules, guarded by a mutex, with each module's exports
 * keyed by exact function name. A module handle is the address of its BuiltinModule record. That
 * address is stable because the record sits in a unique_ptr and no entry is ever removed. Name
 * lookups fold the module name, while handle lookups scan every module.
 */
#include "shared/BuiltinExports.h"

#include <machine/TextCodec.h>

#include <map>
#include <memory>
#include <mutex>

namespace winapi {
namespace {

struct BuiltinModule {
  std::string name;
  std::map<std::string, FARPROC> exports;
};

struct Table {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<BuiltinModule>> modules;  // by folded name
};

// The name a module is known by: lower case, with ".dll" when it has no extension.
std::string ModuleKey(const std::string& name) {
  std::string key = machine::TextCodec::FoldCase(name);
  // "foo." becomes "foo" with no extension added, "KERNEL32" becomes "kernel32.dll", and "x.drv"
  // stays as it is.
  if (!key.empty() && key.back() == '.') key.pop_back();
  else if (key.find('.') == std::string::npos) key += ".dll";
  return key;
}

Table& TheTable() {
  // Made once and never destroyed, so kernel32.dll is found even before any export is registered.
  static Table* table = [] {
    Table* fresh = new Table;
    fresh->modules["kernel32.dll"] = std::unique_ptr<BuiltinModule>(new BuiltinModule{"kernel32.dll", {}});
    return fresh;
  }();
  return *table;
}

}  // namespace

void RegisterBuiltinExport(const char* module, const char* name, FARPROC function) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  auto& entry = table.modules[ModuleKey(module)];
  if (!entry) entry.reset(new BuiltinModule{ModuleKey(module), {}});
  // Registering the same name again replaces the earlier function.
  entry->exports[name] = function;
}

HMODULE FindBuiltinModule(const std::string& name) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  auto found = table.modules.find(ModuleKey(name));
  return found == table.modules.end() ? nullptr : reinterpret_cast<HMODULE>(found->second.get());
}

std::string BuiltinModuleName(HMODULE module) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  for (auto& entry : table.modules)
    if (reinterpret_cast<HMODULE>(entry.second.get()) == module) return entry.second->name;
  return std::string();
}

FARPROC FindBuiltinExport(HMODULE module, const char* name) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  for (auto& entry : table.modules) {
    if (reinterpret_cast<HMODULE>(entry.second.get()) != module) continue;
    // Export names match case-sensitively, unlike module names.
    auto found = entry.second->exports.find(name);
    return found == entry.second->exports.end() ? nullptr : found->second;
  }
  return nullptr;
}

}  // namespace winapi
