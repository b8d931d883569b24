// Prints the registry of the machine named by HALVETOR_MACHINE (or the embedded default):
//   machine-registry <key>           the key's values and subkeys
//   machine-registry <key> <value>   every value of that name in the key and below it
// Keys are written as "HKLM\SOFTWARE\...".
#include <machine/Machine.h>
#include <machine/Registry.h>
#include <machine/TextCodec.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Binary data is shown in hex up to this many bytes, with "..." after it when there is more.
const size_t kShownBinaryBytes = 32;

std::string TypeName(uint32_t type) {
  switch (type) {
    case machine::kRegSz: return "REG_SZ";
    case machine::kRegExpandSz: return "REG_EXPAND_SZ";
    case machine::kRegBinary: return "REG_BINARY";
    case machine::kRegDword: return "REG_DWORD";
    case machine::kRegMultiSz: return "REG_MULTI_SZ";
    case machine::kRegQword: return "REG_QWORD";
    // Types without a name print their number, for example "type 11".
    default: return "type " + std::to_string(type);
  }
}

std::string Shown(const machine::RegistryValue& value) {
  if (value.type == machine::kRegSz || value.type == machine::kRegExpandSz) {
    // The quotes make an empty string and leading or trailing blanks visible.
    return "\"" + machine::Registry::DecodeString(value) + "\"";
  }
  // A REG_DWORD of any other size than 4 falls through to the hex dump.
  if (value.type == machine::kRegDword && value.data.size() == 4) {
    uint32_t number = 0;
    // Little-endian: data[3] is the highest byte, so 01 00 00 00 gives 1.
    for (int i = 3; i >= 0; --i) number = number << 8 | value.data[i];
    return std::to_string(number);
  }
  static const char digits[] = "0123456789abcdef";
  std::string text = std::to_string(value.data.size()) + " bytes";
  if (!value.data.empty()) text += ": ";
  for (size_t i = 0; i < value.data.size() && i < kShownBinaryBytes; ++i) {
    // Two lowercase digits per byte, high nibble first, so 0xA5 gives "a5".
    text += digits[value.data[i] >> 4];
    text += digits[value.data[i] & 15];
  }
  if (value.data.size() > kShownBinaryBytes) text += "...";
  return text;
}

void PrintValue(const std::string& prefix, const machine::RegistryValue& value) {
  // An empty name is the key's default value.
  std::printf("%s%s %s %s\n", prefix.c_str(), value.name.empty() ? "(default)" : value.name.c_str(),
              TypeName(value.type).c_str(), Shown(value).c_str());
}

bool Values(const machine::Registry& registry, const std::string& path,
            std::vector<machine::RegistryValue>* values) {
  machine::Registry::KeyId root = machine::Registry::kNoKey;
  std::string subPath;
  machine::Registry::KeyId key = machine::Registry::kNoKey;
  // False when the path does not parse, the key does not open or its values cannot be read.
  return machine::Registry::ParsePath(path, &root, &subPath) &&
         registry.Open(root, subPath, &key) == 0 && registry.Values(key, values) == 0;
}

// Searches depth-first and returns the number of matches in the key and all keys below it. Names
// are compared without regard to ASCII case, and the subkeys of a key whose values cannot be read
// are still searched.
int Find(const machine::Registry& registry, const std::string& path, const std::string& name) {
  int found = 0;
  std::vector<machine::RegistryValue> values;
  if (Values(registry, path, &values)) {
    for (const machine::RegistryValue& value : values) {
      if (machine::TextCodec::EqualsIgnoreCase(value.name, name)) {
        // The prefix puts the key's path on its own line and indents the value under it.
        PrintValue(path + "\n  ", value);
        ++found;
      }
    }
  }
  for (const std::string& sub : registry.SubKeyNames(path)) found += Find(registry, path + "\\" + sub, name);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 is for usage; 1 is for a missing key, no match or an exception.
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: machine-registry <key> [value name]\n");
    return 2;
  }
  machine::Machine machine = machine::Machine::Current();
  machine::Registry registry(machine.Directory());
  std::string path = argv[1];
  try {
    if (!registry.KeyExists(path)) {
      std::fprintf(stderr, "no key %s on the machine in %s\n", path.c_str(), machine.Directory().c_str());
      return 1;
    }
    if (argc == 3) {
      if (Find(registry, path, argv[2]) == 0) {
        std::fprintf(stderr, "no value %s in or below %s\n", argv[2], path.c_str());
        return 1;
      }
      return 0;
    }
    std::vector<machine::RegistryValue> values;
    // The key is known to exist here; if its values cannot be read, only the path and its subkeys
    // are printed.
    Values(registry, path, &values);
    std::printf("%s\n", path.c_str());
    for (const machine::RegistryValue& value : values) PrintValue("  ", value);
    for (const std::string& sub : registry.SubKeyNames(path)) std::printf("  [%s]\n", sub.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
