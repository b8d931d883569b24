#pragma once
// The machine's registry: a tree of keys, matched without regard to case, holding typed
// values; persisted in the machine directory and shared by its processes. Every operation
// locks the store, rereads it when another process changed it, and writes changes at once.
//
// Results are Windows error codes: 0 success, 2 no such key or value, 5 a key that cannot be
// deleted (a root, or one with subkeys), 161 a malformed path, 1018 a key that was deleted, 1021 a non-volatile key below a volatile one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace machine {

// Value types as Windows numbers them.
enum RegistryType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegDwordBigEndian = 5,
  kRegLink = 6,
  kRegMultiSz = 7,
  kRegQword = 11,
};

struct RegistryValue {
  std::string name;  // "" is the key's default value
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;  // wide text as UTF-16LE, numbers little-endian
};

// A value write as its caller made it: the data it counted, before the registry added a
// terminator that the count left out.
struct RegistryWrite {
  std::string keyPath;  // from the root's name: "HKEY_LOCAL_MACHINE\\SOFTWARE\\..."
  RegistryValue given;
};

class Registry {
 public:
  using KeyId = uint64_t;
  static constexpr KeyId kNoKey = 0;
  static constexpr KeyId kLocalMachine = 1;
  static constexpr KeyId kUsers = 2;
  static constexpr KeyId kCurrentUser = 3;
  static constexpr KeyId kCurrentConfig = 4;
  // Not a key of its own: the view of HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
  static constexpr KeyId kClassesRoot = 5;

  explicit Registry(const std::string& machineDirectory);

  uint32_t Open(KeyId parent, const std::string& subPath, KeyId* key) const;
  // A key created volatile takes only volatile keys below it (1021 otherwise).
  uint32_t Create(KeyId parent, const std::string& subPath, KeyId* key, bool* created,
                  bool isVolatile = false) const;
  // Deletes a key without subkeys, with its values.
  uint32_t DeleteKey(KeyId parent, const std::string& subPath) const;
  // Deletes a key with everything below it.
  uint32_t DeleteTree(KeyId parent, const std::string& subPath) const;
  uint32_t SetValue(KeyId key, const RegistryValue& value) const;
  // The caller counted the first givenSize bytes of value.data; the rest was added for it.
  uint32_t SetValue(KeyId key, const RegistryValue& value, size_t givenSize) const;
  // The value writes of the machine's processes, oldest first, so that tests see what a caller
  // passed rather than what the store made of it. Kept in registry_writes.log, which begins
  // anew past kWritesLimit bytes.
  static constexpr size_t kWritesLimit = 1u << 20;
  std::vector<RegistryWrite> Writes() const;
  uint32_t GetValue(KeyId key, const std::string& name, RegistryValue* value) const;
  uint32_t DeleteValue(KeyId key, const std::string& name) const;
  // Subkey names in the order Windows enumerates them (sorted without regard to case).
  uint32_t SubKeys(KeyId key, std::vector<std::string>* names) const;
  // Values in the order they were first set.
  uint32_t Values(KeyId key, std::vector<RegistryValue>* values) const;
  // 100-ns intervals since 1601, as in FILETIME.
  uint32_t LastWriteTime(KeyId key, uint64_t* fileTime) const;

  // Paths for tests and for the machine itself, rooted in "HKEY_LOCAL_MACHINE" or "HKLM",
  // "HKEY_USERS"/"HKU", "HKEY_CURRENT_USER"/"HKCU", "HKEY_CURRENT_CONFIG"/"HKCC",
  // "HKEY_CLASSES_ROOT"/"HKCR".
  static bool ParsePath(const std::string& path, KeyId* root, std::string* subPath);
  bool KeyExists(const std::string& path) const;
  std::optional<RegistryValue> Get(const std::string& path, const std::string& name) const;
  // REG_SZ, REG_EXPAND_SZ: the text without its terminator.
  std::optional<std::string> GetString(const std::string& path, const std::string& name) const;
  std::optional<uint32_t> GetDword(const std::string& path, const std::string& name) const;
  std::vector<std::string> SubKeyNames(const std::string& path) const;
  // The setters create the key when missing.
  void Set(const std::string& path, const RegistryValue& value) const;
  // Stored as UTF-16LE with a terminator, as Windows programs write text.
  void SetString(const std::string& path, const std::string& name, const std::string& text,
                 uint32_t type = kRegSz) const;
  void SetDword(const std::string& path, const std::string& name, uint32_t value) const;
  // Removes the key with everything below it; no error when it does not exist.
  void Delete(const std::string& path) const;

  static RegistryValue StringValue(const std::string& name, const std::string& text,
                                   uint32_t type = kRegSz);
  static RegistryValue DwordValue(const std::string& name, uint32_t value);
  static std::string DecodeString(const RegistryValue& value);

  struct Store;

 private:
  std::shared_ptr<Store> store_;
};

}  // namespace machine
