/*
 * Checks that a buffer holds a SPIR-V module with exactly one entry point and extracts its
 * execution model, entry name and descriptor bindings. It does this by walking the instructions
 * that follow the five-word header.
 */
#include "vulkan/SpirvModule.h"

#include <cstring>
#include <map>

namespace winapi::gpu {
namespace {

constexpr uint32_t kMagic = 0x07230203;
constexpr uint32_t kOpEntryPoint = 15;
constexpr uint32_t kOpDecorate = 71;
constexpr uint32_t kDecorationBinding = 33;
constexpr uint32_t kDecorationDescriptorSet = 34;

}  // namespace

bool SpirvModule::Parse(const void* code, size_t size, SpirvModule* module) {
  if (!code || size < 20 || size % 4 != 0) return false;
  std::vector<uint32_t> words(size / 4);
  // Copying into words means the input does not need 4-byte alignment.
  std::memcpy(words.data(), code, size);
  if (words[0] != kMagic) return false;
  SpirvModule made;
  int entries = 0;
  std::map<uint32_t, uint32_t> bindingOf, setOf;
  for (size_t at = 5; at < words.size();) {
    // An instruction's first word holds its word count in the high 16 bits and its opcode in the
    // low 16; for example, 0x00040047 is a 4-word OpDecorate. A zero count, or a count that runs
    // past the end, rejects the module.
    uint32_t count = words[at] >> 16;
    uint32_t opcode = words[at] & 0xffff;
    if (count == 0 || at + count > words.size()) return false;
    if (opcode == kOpEntryPoint && count >= 4) {
      ++entries;
      made.executionModel = words[at + 1];
      const char* name = reinterpret_cast<const char*>(&words[at + 3]);
      // The name begins at the fourth word, and strnlen bounds it by the bytes left in the
      // instruction.
      made.entry.assign(name, strnlen(name, (count - 3) * 4));
    } else if (opcode == kOpDecorate && count >= 4) {
      if (words[at + 2] == kDecorationBinding) bindingOf[words[at + 1]] = words[at + 3];
      if (words[at + 2] == kDecorationDescriptorSet) setOf[words[at + 1]] = words[at + 3];
    }
    at += count;
  }
  if (entries != 1) return false;
  // Only ids with a Binding decoration produce entries. An id with no DescriptorSet decoration
  // gets set 0 through map operator[].
  for (const auto& item : bindingOf) made.bindings.push_back({setOf[item.first], item.second});
  *module = std::move(made);
  return true;
}

}  // namespace winapi::gpu
