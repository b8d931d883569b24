#include "shared/KernelObject.h"

#include <unordered_map>

namespace winapi {
namespace {

using ObjectMap = std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>>;

// Nodes of closed handles kept for the next ones: a connection makes and closes a few
// handles each, which would otherwise allocate a node for every one.
constexpr int kSpareNodes = 8;

struct Table {
  std::mutex lock;
  ObjectMap objects;
  uintptr_t next = 0x100;  // handle values are multiples of 4, as on Windows
  ObjectMap::node_type spare[kSpareNodes];  // emptied nodes; guarded by lock
  int spares = 0;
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
  if (table.spares == 0) {
    table.objects.emplace(value, std::move(object));
  } else {
    ObjectMap::node_type node = std::move(table.spare[--table.spares]);
    node.key() = value;
    node.mapped() = std::move(object);
    table.objects.insert(std::move(node));
  }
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
  if (table.spares < kSpareNodes) {
    table.spare[table.spares++] = table.objects.extract(it);
  } else {
    table.objects.erase(it);
  }
  return removed;
}

}  // namespace winapi
