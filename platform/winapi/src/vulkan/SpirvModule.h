#pragma once
// What the device needs to know of a SPIR-V module: its entry point and the descriptor
// bindings it declares.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace winapi::gpu {

struct SpirvModule {
  enum Stage { kVertex = 0, kFragment = 4 };
  uint32_t executionModel = 0;
  std::string entry;
  struct Binding {
    uint32_t set, binding;
  };
  std::vector<Binding> bindings;

  // False for anything that is not a whole SPIR-V module with one entry point.
  static bool Parse(const void* code, size_t size, SpirvModule* module);
};

}  // namespace winapi::gpu
