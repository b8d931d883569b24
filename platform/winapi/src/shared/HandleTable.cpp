#include "shared/KernelObject.h"

#include <unordered_map>

namespace winapi {
namespace {

struct Table {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 0x100;  // handle values are multiples of 4, as on Windows
};

Table& TheTable() {
  static Table* table = new Table;  // outlives static destructors of other units
  return *table;
}

// Windows ignores the low two bits of a handle value (they are free for the caller's tags).
uintptr_t TableKey(HANDLE handle) { return reinterpret_cast<uintptr_t>(handle) & ~uintptr_t(3); }

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  auto it = table.objects.find(TableKey(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
  return RemoveHandleIf(handle, [](KernelObject*) { return true; }) != nullptr;
}

std::shared_ptr<KernelObject> RemoveHandleIf(HANDLE handle, bool (*is_kind)(KernelObject*)) {
  std::shared_ptr<KernelObject> removed;  // handed out, to be destroyed outside the table lock
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  auto it = table.objects.find(TableKey(handle));
  if (it == table.objects.end() || !is_kind(it->second.get())) return nullptr;
  removed = std::move(it->second);
  table.objects.erase(it);
  return removed;
}

}  // namespace winapi
