// reg query, reg add, reg delete over the machine's registry (its 64-bit view: the machine
// keeps one).
#include <machine/Registry.h>
#include <machine/MachineDirectory.h>
#include <machine/TextCodec.h>

#include <cstdio>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>

#include "Console.h"

namespace console {
namespace {

using machine::Registry;
using machine::RegistryValue;

// Printed for code 2, both for a key that is missing and for a named value that is missing.
constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.";

struct TypeName {
  uint32_t type;
  const char* name;
};
// One table serves both directions: NameOfType prints "REG_UNKNOWN(n)" for a type not listed, and
// TypeOfName compares ignoring case, so "reg_dword" is accepted.
const TypeName kTypes[] = {
    {machine::kRegNone, "REG_NONE"},         {machine::kRegSz, "REG_SZ"},
    {machine::kRegExpandSz, "REG_EXPAND_SZ"}, {machine::kRegBinary, "REG_BINARY"},
    {machine::kRegDword, "REG_DWORD"},       {machine::kRegDwordBigEndian, "REG_DWORD_BIG_ENDIAN"},
    {machine::kRegMultiSz, "REG_MULTI_SZ"},   {machine::kRegQword, "REG_QWORD"},
};

std::string NameOfType(uint32_t type) {
  for (const TypeName& t : kTypes)
    if (t.type == type) return t.name;
  return "REG_UNKNOWN(" + std::to_string(type) + ")";
}

bool TypeOfName(const std::string& name, uint32_t* type) {
  for (const TypeName& t : kTypes)
    if (Same(name, t.name)) {
      *type = t.type;
      return true;
    }
  return false;
}

// The value is read from at most `bytes` bytes; when the data is shorter, the missing high bytes
// count as zero. For example, {0x01,0x02} read as 4 bytes gives 0x0201.
uint64_t LittleEndian(const std::vector<uint8_t>& data, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes && i < data.size(); ++i) value |= static_cast<uint64_t>(data[i]) << (8 * i);
  return value;
}

// Text items of a REG_MULTI_SZ, split at its terminators.
std::vector<std::string> MultiItems(const RegistryValue& value) {
  // Each 0 unit ends an item, and an empty item (two terminators in a row) ends the list, so
  // "a\0b\0\0" gives ["a","b"] and "a\0\0b" gives only ["a"]. Text after the last terminator is
  // still kept as an item.
  std::u16string units = machine::TextCodec::FromUtf16Le(value.data.data(), value.data.size());
  std::vector<std::string> items;
  std::u16string current;
  for (char16_t unit : units) {
    if (unit != 0) {
      current.push_back(unit);
      continue;
    }
    if (current.empty()) break;
    items.push_back(machine::TextCodec::Utf16ToUtf8(current));
    current.clear();
  }
  if (!current.empty()) items.push_back(machine::TextCodec::Utf16ToUtf8(current));
  return items;
}

// DWORD and QWORD values are printed in lowercase hex without padding, so {0x2A,0,0,0} gives
// "0x2a". REG_MULTI_SZ items are joined by a literal backslash-zero. Every other type prints its
// bytes as two uppercase hex digits each: {0x0A,0xFF} gives "0AFF".
std::string DataText(const RegistryValue& value) {
  std::ostringstream text;
  switch (value.type) {
    case machine::kRegSz:
    case machine::kRegExpandSz:
      return Registry::DecodeString(value);
    case machine::kRegDword:
      text << "0x" << std::hex << LittleEndian(value.data, 4);
      return text.str();
    case machine::kRegQword:
      text << "0x" << std::hex << LittleEndian(value.data, 8);
      return text.str();
    case machine::kRegMultiSz: {
      std::vector<std::string> items = MultiItems(value);
      for (size_t i = 0; i < items.size(); ++i) text << (i ? "\\0" : "") << items[i];
      return text.str();
    }
    default:
      // setw is repeated for each byte because it applies to one output only; without it, 0x0A
      // would print as "A".
      for (uint8_t byte : value.data) text << std::uppercase << std::hex << std::setw(2) << std::setfill('0') << int(byte);
      return text.str();
  }
}

void PrintValue(const RegistryValue& value, std::ostream& out) {
  // An empty value name is the key's default value and is shown as "(Default)".
  out << "    " << (value.name.empty() ? "(Default)" : value.name) << "    " << NameOfType(value.type) << "    "
      << DataText(value) << "\n";
}

// Opens a key, with its path as reg shows it: the root's full name and the rest as given.
// 2 for a key that does not exist or cannot be named.
uint32_t OpenPath(const Registry& registry, const std::string& path, Registry::KeyId* key, std::string* shown) {
  // When ParsePath fails, the answer is 2 and the caller prints the not-found text.
  Registry::KeyId root;
  std::string sub;
  if (!Registry::ParsePath(path, &root, &sub)) return 2;
  // kRoots is indexed by the root id, so this lookup relies on ParsePath giving the ids 1 to 5 in
  // this order.
  static const char* kRoots[] = {"", "HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_CURRENT_USER", "HKEY_CURRENT_CONFIG",
                                 "HKEY_CLASSES_ROOT"};
  while (!sub.empty() && sub.back() == '\\') sub.pop_back();
  *shown = std::string(kRoots[root]) + (sub.empty() ? "" : "\\" + sub);
  uint32_t opened = registry.Open(root, sub, key);
  // A result of 161 from Open is reported as 2, so it prints the same not-found text.
  return opened == 161 ? 2 : opened;
}

// reg's answer to a failed call: a store that cannot be used exits with its code, as the
// console's other commands do; anything else with 1.
int Failed(uint32_t code, std::ostream& err) {
  // Code 2 prints kNotFound and exits 1. A store failure exits with its own code, and any other
  // code prints its text and exits 1.
  if (code == 2) {
    err << kNotFound << "\n";
    return 1;
  }
  err << "ERROR: " << FailureText(code) << "\n";
  return IsStoreFailure(code) ? static_cast<int>(code) : 1;
}

// Prints a key (and below it, with recurse); counts the matches of a named value.
void Query(const Registry& registry, Registry::KeyId key, const std::string& shown,
           const std::optional<std::string>& valueName, bool recurse, int* matches, std::ostream& out) {
  // An empty valueName selects the default value, whose name is empty. Names compare ignoring
  // case.
  std::vector<RegistryValue> values;
  registry.Values(key, &values);
  std::vector<const RegistryValue*> listed;
  for (const RegistryValue& value : values)
    if (!valueName || machine::TextCodec::EqualsIgnoreCase(value.name, *valueName)) listed.push_back(&value);
  std::vector<std::string> children;
  registry.SubKeys(key, &children);
  // The key's path is printed when there is no filter or at least one value matched; matches
  // counts every value listed, with or without a filter.
  if (!valueName || !listed.empty()) {
    out << "\n" << shown << "\n";
    for (const RegistryValue* value : listed) PrintValue(*value, out);
    *matches += static_cast<int>(listed.size());
  }
  // Without /s, only an unfiltered query lists the direct subkeys' full paths; a filtered one
  // lists none.
  if (!recurse) {
    if (!valueName) {
      if (!children.empty()) out << "\n";
      for (const std::string& child : children) out << shown << "\\" << child << "\n";
    }
    return;
  }
  // With /s, each subkey that opens is queried in turn, depth first; a subkey Open fails on is
  // skipped silently.
  for (const std::string& child : children) {
    Registry::KeyId childKey;
    if (registry.Open(key, child, &childKey) == 0)
      Query(registry, childKey, shown + "\\" + child, valueName, recurse, matches, out);
  }
}

int Usage(const char* verb, std::ostream& err) {
  err << "ERROR: Invalid syntax.\nType \"REG " << verb << " /?\" for usage.\n";
  return 1;
}

// Asks as reg does; anything but yes cancels.
bool Confirmed(const std::string& question, std::ostream& out) {
  // The prompt is flushed before stdin is read so that it appears first. End of input counts as
  // No.
  out << question << " (Yes/No)? " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return Same(answer, "y") || Same(answer, "yes");
}

// args[0] is still the verb, args[1] is the key path, and switches start at 2. A /v with nothing
// after it falls through to the usage; a later /v or /ve replaces an earlier one.
int RegQuery(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2) return Usage("QUERY", err);
  std::optional<std::string> valueName;
  bool recurse = false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (IsSwitch(args[i], "v") && i + 1 < args.size()) valueName = args[++i];
    else if (IsSwitch(args[i], "ve")) valueName = std::string();
    else if (IsSwitch(args[i], "s")) recurse = true;
    else if (IsSwitch(args[i], "reg:64") || IsSwitch(args[i], "reg:32")) continue;  // one view here
    else return Usage("QUERY", err);
  }
  // Each command opens the registry of the current machine directory afresh.
  Registry registry(machine::MachineDirectory::Current());
  Registry::KeyId key;
  std::string shown;
  uint32_t opened = OpenPath(registry, args[1], &key, &shown);
  if (opened != 0) return Failed(opened, err);
  int matches = 0;
  Query(registry, key, shown, valueName, recurse, &matches, out);
  // With /s, the summary line is always printed, and the exit code is 1 only when a named value
  // matched nowhere.
  if (recurse) {
    out << "\nEnd of search: " << matches << " match(es) found.\n";
    return valueName && matches == 0 ? 1 : 0;
  }
  // Without /s, a named value that is missing prints no key header (nothing was listed) and only
  // the error, with exit code 1.
  if (valueName && matches == 0) {
    err << kNotFound << "\n";
    return 1;
  }
  out << "\n";
  return 0;
}

// The data of reg add /d for a type; false when it does not fit the type.
bool BuildData(uint32_t type, const std::string& data, const std::string& separator, RegistryValue* value) {
  // REG_SZ and REG_EXPAND_SZ data is built by Registry::StringValue, which gets an empty name
  // because only its data is kept.
  value->type = type;
  switch (type) {
    case machine::kRegSz:
    case machine::kRegExpandSz:
      value->data = Registry::StringValue("", data, type).data;
      return true;
    case machine::kRegDword:
    case machine::kRegQword: {
      char* end = nullptr;
      // Base 0 accepts "42", "0x2A" and, with a leading 0, octal such as "052". Empty text,
      // trailing characters and a leading '-' are refused, and a DWORD must not exceed 0xFFFFFFFF.
      unsigned long long number = std::strtoull(data.c_str(), &end, 0);
      if (data.empty() || *end != '\0' || data[0] == '-') return false;
      if (type == machine::kRegDword && number > 0xFFFFFFFFull) return false;
      size_t bytes = type == machine::kRegDword ? 4 : 8;
      value->data.clear();
      // The number is stored little-endian, so 0x12345678 becomes bytes 78 56 34 12.
      for (size_t i = 0; i < bytes; ++i) value->data.push_back(static_cast<uint8_t>(number >> (8 * i)));
      return true;
    }
    case machine::kRegBinary: {
      // Two hex digits make each byte, so "0aFF" becomes {0x0A,0xFF}. An odd length is refused,
      // and empty text gives empty data.
      if (data.size() % 2) return false;
      value->data.clear();
      for (size_t i = 0; i < data.size(); i += 2) {
        char* end = nullptr;
        std::string pair = data.substr(i, 2);
        long byte = std::strtol(pair.c_str(), &end, 16);
        if (*end != '\0') return false;
        value->data.push_back(static_cast<uint8_t>(byte));
      }
      return true;
    }
    case machine::kRegMultiSz: {
      std::u16string units;
      size_t start = 0;
      // Items are split at the separator, which defaults to the two characters backslash-zero;
      // each item is followed by a 0 unit, and one more 0 ends the list. For example, "a\0b"
      // becomes a,0,b,0,0. Empty text gives only the final 0. A trailing or doubled separator, or
      // an empty separator (find then returns start), yields an empty item and the data is
      // refused.
      while (start <= data.size() && !data.empty()) {
        size_t at = data.find(separator, start);
        std::string item = data.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (item.empty()) return false;  // reg refuses empty items
        units += machine::TextCodec::Utf8ToUtf16(item);
        units.push_back(0);
        if (at == std::string::npos) break;
        start = at + separator.size();
      }
      units.push_back(0);
      value->data = machine::TextCodec::ToUtf16Le(units);
      return true;
    }
    default:
      // REG_NONE and REG_DWORD_BIG_ENDIAN take the raw bytes of the text.
      value->data.assign(data.begin(), data.end());
      return true;
  }
}

// Without /v or /ve, only the key is created. /t and /d are still read, and the type name must
// still be valid, but no value is written.
int RegAdd(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2) return Usage("ADD", err);
  RegistryValue value;
  bool named = false, force = false;
  std::string typeName = "REG_SZ", data, separator = "\\0";
  for (size_t i = 2; i < args.size(); ++i) {
    bool more = i + 1 < args.size();
    if (IsSwitch(args[i], "v") && more) value.name = args[++i], named = true;
    else if (IsSwitch(args[i], "ve")) value.name.clear(), named = true;
    else if (IsSwitch(args[i], "t") && more) typeName = args[++i];
    else if (IsSwitch(args[i], "d") && more) data = args[++i];
    else if (IsSwitch(args[i], "s") && more) separator = args[++i];
    else if (IsSwitch(args[i], "f")) force = true;
    else if (IsSwitch(args[i], "reg:64") || IsSwitch(args[i], "reg:32")) continue;
    else return Usage("ADD", err);
  }
  uint32_t type;
  Registry::KeyId root;
  std::string sub;
  if (!TypeOfName(typeName, &type) || !Registry::ParsePath(args[1], &root, &sub)) return Usage("ADD", err);
  if (named && !BuildData(type, data, separator, &value)) {
    err << "ERROR: Invalid syntax.\n";
    return 1;
  }
  Registry registry(machine::MachineDirectory::Current());
  // Only an existing named value, without /f, asks before overwriting. Get is given the path
  // exactly as typed, and a cancel exits 0 with nothing changed.
  if (named && !force && registry.Get(args[1], value.name) &&
      !Confirmed("Value " + (value.name.empty() ? std::string("(Default)") : value.name) + " exists, overwrite", out)) {
    out << "The operation was cancelled by the user.\n";
    return 0;
  }
  Registry::KeyId key;
  bool created = false;
  // Create opens the key when it already exists; created is not read afterwards. A failure from
  // Create or SetValue goes through Failed.
  uint32_t result = registry.Create(root, sub, &key, &created);
  if (result == 0 && named) result = registry.SetValue(key, value);
  if (result != 0) return Failed(result, err);
  out << "The operation completed successfully.\n";
  return 0;
}

// When /v or /ve is given together with /va, the named value wins, because valueName is checked
// first.
int RegDelete(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2) return Usage("DELETE", err);
  std::optional<std::string> valueName;
  bool allValues = false, force = false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (IsSwitch(args[i], "v") && i + 1 < args.size()) valueName = args[++i];
    else if (IsSwitch(args[i], "ve")) valueName = std::string();
    else if (IsSwitch(args[i], "va")) allValues = true;
    else if (IsSwitch(args[i], "f")) force = true;
    else if (IsSwitch(args[i], "reg:64") || IsSwitch(args[i], "reg:32")) continue;
    else return Usage("DELETE", err);
  }
  Registry registry(machine::MachineDirectory::Current());
  Registry::KeyId key;
  std::string shown;
  uint32_t opened = OpenPath(registry, args[1], &key, &shown);
  if (opened != 0) return Failed(opened, err);
  // A named value that does not exist is reported as not found before any prompt is shown.
  if (valueName && !registry.Get(args[1], *valueName)) return Failed(2, err);
  std::string question = valueName ? "Delete the registry value " + (valueName->empty() ? "(Default)" : *valueName)
                         : allValues ? "Delete all values under the registry key " + shown
                                     : "Permanently delete the registry key " + shown;
  if (!force && !Confirmed(question, out)) {
    out << "The operation was cancelled by the user.\n";
    return 0;
  }
  uint32_t result = 0;
  if (valueName) {
    result = registry.DeleteValue(key, *valueName);
  } else if (allValues) {
    std::vector<RegistryValue> values;
    registry.Values(key, &values);
    // Deleting stops at the first failure and keeps that code; subkeys and their values are left
    // alone.
    for (const RegistryValue& value : values) result = result ? result : registry.DeleteValue(key, value.name);
  } else {
    Registry::KeyId root;
    std::string sub;
    // This cannot fail here, because OpenPath already parsed the same path. An empty sub means the
    // path names a root, which is refused with code 5 through Failed.
    Registry::ParsePath(args[1], &root, &sub);
    result = sub.empty() ? 5 : registry.DeleteTree(root, sub);  // a root key stays
  }
  if (result != 0) return Failed(result, err);
  out << "The operation completed successfully.\n";
  return 0;
}

}  // namespace

// The arguments are passed on whole, so each subcommand still finds its verb at index 0 and the
// key path at index 1.
int Reg(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << "ERROR: Invalid syntax.\nType \"REG /?\" for usage.\n";
    return 1;
  }
  Args rest(args.begin(), args.end());
  if (Same(args[0], "query")) return RegQuery(rest, out, err);
  if (Same(args[0], "add")) return RegAdd(rest, out, err);
  if (Same(args[0], "delete")) return RegDelete(rest, out, err);
  err << "ERROR: Invalid syntax.\nType \"REG /?\" for usage.\n";
  return 1;
}

}  // namespace console
