/*
 * Keeps a machine's registry as a tree of keys and values in one text file, shared by threads and
 * processes through a cached Store per directory. Each call takes the store's mutex and then a
 * shared or exclusive file lock, rereads the file when its header or stamp shows a generation the
 * cache lacks, and runs on the in-memory tree. A successful change rewrites the whole tree with
 * the next generation. The path-string calls parse a root name, go through Open, GetValue and the
 * rest, and turn store failures into exceptions. SetValue also appends a record to a log that
 * Writes reads back.
 */
#include <machine/Registry.h>

#include <machine/CaptureFile.h>
#include <machine/FileLock.h>
#include <machine/StateFile.h>
#include <machine/TextCodec.h>

#include "FieldText.h"
#include "WindowsErrors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace machine {
namespace {

using namespace error;

// First word of the header line; Refresh and ParseTree both refuse a file whose header does not
// start with it.
constexpr const char* kHeader = "HalvetorRegistry";

// One node of the tree; children keep creation (or file) order, values keep the order they were
// added.
struct Key {
  Registry::KeyId parent = Registry::kNoKey;
  std::string name;
  std::vector<Registry::KeyId> children;
  std::vector<RegistryValue> values;
  // In FILETIME units, as FileTimeNow gives; set on creation and whenever the key's values or
  // subkeys change.
  uint64_t lastWrite = 0;
  // Created with REG_OPTION_VOLATILE; only volatile keys may be created below it.
  bool isVolatile = false;
};

uint64_t FileTimeNow() {
  using namespace std::chrono;
  // FILETIME counts 100-ns intervals from 1601; the Unix epoch is 11644473600 s later.
  auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  // The constant is 11644473600 s times 10,000,000 ticks per second; dividing nanoseconds by 100
  // gives ticks.
  return static_cast<uint64_t>(since1970 / 100) + 116444736000000000ull;
}

// Splits a subkey path; a trailing backslash is allowed, empty names are not.
bool SplitPath(const std::string& path, std::vector<std::string>* parts) {
  // "A\\B\\" gives {"A","B"}; "A\\\\B" and "\\A" fail at an empty name; an empty path gives no
  // parts, which callers take as the parent key itself.
  parts->clear();
  if (path.empty()) return true;
  std::string current;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '\\') {
      current.push_back(path[i]);
      continue;
    }
    if (current.empty()) return false;
    parts->push_back(current);
    current.clear();
  }
  if (!current.empty()) parts->push_back(current);
  return true;
}

// The first line of a file, or empty when it does not exist.
std::string ReadHead(const std::string& path) {
  // Only the first 128 bytes are read, so the line returned is at most that long; a file without a
  // newline gives all it read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  char buffer[128];
  ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got <= 0) return std::string();
  std::string head(buffer, static_cast<size_t>(got));
  return head.substr(0, head.find('\n'));
}

// What a file is at one moment: a file replaced or changed in place has another stamp.
struct FileStamp {
  // Inode, byte size and modification time in nanoseconds; a missing file gives all zeros.
  uint64_t inode = 0, size = 0, changed = 0;
  bool operator==(const FileStamp& other) const {
    return inode == other.inode && size == other.size && changed == other.changed;
  }
};

FileStamp StampOf(const std::string& path) {
  struct stat info;
  FileStamp stamp;
  if (::stat(path.c_str(), &info) != 0) return stamp;
  stamp.inode = info.st_ino;
  stamp.size = static_cast<uint64_t>(info.st_size);
  // Seconds times 10^9 plus the nanosecond part, so two writes within one second still differ.
  stamp.changed = static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000ull + info.st_mtim.tv_nsec;
  return stamp;
}

}  // namespace

// Ids below it that are not roots are never given to a key.
constexpr Registry::KeyId kFirstKey = 16;

// The result of a parse, built apart so the store's own tree is replaced only once the whole text
// has parsed.
struct Tree {
  std::unordered_map<Registry::KeyId, Key> keys;
  uint64_t instance = 0, generation = 0;
  Registry::KeyId nextId = kFirstKey;
};

struct Registry::Store {
  // Serialises this process's threads; the file lock at lockPath serialises processes.
  std::mutex mutex;
  std::string dataPath;
  std::string lockPath;
  std::string writesPath;
  // Id to key; the four roots sit at kLocalMachine through kCurrentConfig and have parent kNoKey.
  std::unordered_map<KeyId, Key> keys;
  // Always above every id in keys, so a new key never reuses an id.
  KeyId nextId = kFirstKey;
  // A store is known by the instance drawn when it was seeded and the generation of its last
  // write, so that a new store at the same path is never mistaken for the cached one.
  uint64_t instance = 0;
  uint64_t generation = 0;
  // False until the first Refresh and again after any failure, which forces a full reread.
  bool loaded = false;
  // The file as it was when the tree was loaded or saved, and its contents.
  FileStamp stamp;
  // Save compares the file found on disk with this text to skip reparsing its own last write.
  std::string goodText;

  // --- loading and saving -------------------------------------------------------------

  void Seed() {
    // A fresh tree lives only in memory until a change saves it; Refresh then keeps generation 0
    // for it.
    keys.clear();
    const char* roots[] = {"HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_CURRENT_USER",
                           "HKEY_CURRENT_CONFIG"};
    uint64_t now = FileTimeNow();
    for (KeyId id = kLocalMachine; id <= kCurrentConfig; ++id) {
      Key root;
      // roots[id - 1] names each root, which ties the ids kLocalMachine through kCurrentConfig to
      // the array's order.
      root.name = roots[id - 1];
      root.lastWrite = now;
      keys[id] = root;
    }
    nextId = kFirstKey;
    // Two 32-bit draws joined into 64 bits, so a reseeded store almost surely differs from any
    // earlier one.
    instance = std::random_device()() | (static_cast<uint64_t>(std::random_device()()) << 32);
    bool created;
    KeyId ignored;
    // The default keys; their results are ignored because the roots they hang from were just made.
    for (const char* path : {"SOFTWARE\\Classes", "SYSTEM\\CurrentControlSet\\Services",
                             "SYSTEM\\CurrentControlSet\\Control\\Class"})
      CreatePath(kLocalMachine, path, &ignored, &created);
    CreatePath(kUsers, ".DEFAULT", &ignored, &created);
  }

  // Rereads the file when another process (or none yet) has written a generation we lack.
  void Refresh() {
    // The header alone tells whether the cached tree is current; most calls stop there.
    std::string head = ReadHead(dataPath);
    // The fast path needs a loaded tree, a readable header and an unchanged stamp; fields that
    // fail to parse stay zero and so force a reload.
    const FileStamp now = StampOf(dataPath);
    if (loaded && !head.empty() && now == stamp) {
      std::istringstream fields(head);
      std::string header;
      int version = 0;
      uint64_t fileInstance = 0, fileGeneration = 0;
      fields >> header >> version >> fileInstance >> fileGeneration;
      if (header == kHeader && fileInstance == instance && fileGeneration == generation) return;
    }
    Tree tree;
    // The callback parses into the local tree; the store's keys are untouched until the text has
    // parsed in full.
    std::string text = StateFile::Load(dataPath, [&](const std::string& contents) { tree = ParseTree(contents); });
    stamp = now;
    goodText = text;
    // No file or an empty one: a tree loaded from a file (generation above 0) or none at all is
    // reseeded, but an unsaved seeded tree is kept, so its instance stays the same across reads.
    if (text.empty()) {
      if (!loaded || generation != 0) {
        Seed();
        generation = 0;
        loaded = true;
      }
      return;
    }
    keys = std::move(tree.keys);
    instance = tree.instance;
    generation = tree.generation;
    nextId = tree.nextId;
    loaded = true;
  }

  // Reads a key's line into tree, which holds every key of the lines before it. A key comes
  // after its parent, so the keys always form a tree, never a cycle.
  static void ParseKey(FieldLine& fields, Tree& tree, std::unordered_set<std::string>& siblingNames) {
    // A key line holds id, parent id, lastWrite, escaped name and an optional flags number.
    const KeyId id = fields.Number<KeyId>(), parent = fields.Number<KeyId>();
    Key key;
    key.parent = parent;
    key.lastWrite = fields.Number<uint64_t>();
    key.name = fields.Text();
    // Absent in stores written before volatile keys existed.
    const unsigned flags = fields.AtEnd() ? 0 : fields.Number<unsigned>();
    fields.End();
    if (flags > 1) throw StoreDamage("key flags of no known kind");
    key.isVolatile = flags == 1;
    const bool root = id >= kLocalMachine && id <= kCurrentConfig;
    // Any id below kFirstKey that is not a root is refused.
    if (!root && id < kFirstKey) throw StoreDamage("key id " + std::to_string(id) + " is reserved");
    if (tree.keys.count(id)) throw StoreDamage("key " + std::to_string(id) + " given twice");
    // Exactly the roots have parent kNoKey; every other key names an existing parent.
    if (root != (parent == kNoKey)) throw StoreDamage("key " + std::to_string(id) + " has the wrong parent");
    if (root && key.isVolatile) throw StoreDamage("root key " + std::to_string(id) + " is volatile");
    if (!root) {
      auto above = tree.keys.find(parent);
      if (above == tree.keys.end()) throw StoreDamage("key " + std::to_string(id) + " comes before its parent");
      if (key.name.empty() || key.name.find('\\') != std::string::npos)
        throw StoreDamage("key " + std::to_string(id) + " has a name no key may have");
      // One entry per parent and folded name, such as "17\\" plus the folded name; names hold no
      // backslash, so each pair gives its own string.
      if (!siblingNames.insert(std::to_string(parent) + "\\" + TextCodec::FoldCase(key.name)).second)
        throw StoreDamage("key " + std::to_string(parent) + " has two subkeys named " + key.name);
      // The same rule CreatePath keeps when making keys.
      if (above->second.isVolatile && !key.isVolatile)
        throw StoreDamage("key " + std::to_string(id) + " is not volatile below a volatile key");
      // Children are listed in file order, which WriteKeys wrote in the children's order.
      above->second.children.push_back(id);
    }
    tree.keys.emplace(id, std::move(key));
  }

  // A value line holds key id, type, escaped name and hex data; names are unique per key, ignoring
  // case.
  static void ParseValue(FieldLine& fields, Tree& tree) {
    const KeyId id = fields.Number<KeyId>();
    RegistryValue value;
    value.type = fields.Number<uint32_t>();
    value.name = fields.Text();
    value.data = fields.Bytes();
    fields.End();
    auto key = tree.keys.find(id);
    if (key == tree.keys.end()) throw StoreDamage("a value of key " + std::to_string(id) + ", which does not exist");
    for (const RegistryValue& other : key->second.values)
      if (TextCodec::EqualsIgnoreCase(other.name, value.name))
        throw StoreDamage("key " + std::to_string(id) + " has two values named " + value.name);
    key->second.values.push_back(std::move(value));
  }

  // The tree a registry file holds; throws StoreDamage when the file does not hold one.
  static Tree ParseTree(const std::string& text) {
    Tree tree;
    const size_t end = text.find('\n');
    if (end == std::string::npos) throw StoreDamage("not a registry file");
    {
      const std::string head = text.substr(0, end);
      FieldLine fields(head);
      // Only version 1 is read; the header then gives instance, generation and the next key id.
      if (fields.Word() != kHeader || fields.Number<int>() != 1) throw StoreDamage("not a registry file");
      tree.instance = fields.Number<uint64_t>();
      tree.generation = fields.Number<uint64_t>();
      tree.nextId = fields.Number<KeyId>();
      fields.End();
    }
    std::unordered_set<std::string> siblingNames;
    ForEachLine(text, end + 1, [&](const std::string& line) {
      FieldLine fields(line);
      const std::string kind = fields.Word();
      if (kind == "K") {
        ParseKey(fields, tree, siblingNames);
      } else if (kind == "V") {
        ParseValue(fields, tree);
      } else {
        throw StoreDamage("a line of no known kind: " + kind);
      }
    });
    // Every root must be present and every id below nextId, or CreatePath could hand out an id in
    // use.
    for (KeyId root = kLocalMachine; root <= kCurrentConfig; ++root)
      if (!tree.keys.count(root)) throw StoreDamage("root key " + std::to_string(root) + " is missing");
    for (const auto& key : tree.keys)
      if (key.first >= tree.nextId) throw StoreDamage("the next key id is not above key " + std::to_string(key.first));
    return tree;
  }

  // Depth first, each key before its subkeys, without recursion: a tree may be deep.
  void WriteKeys(std::ostringstream& out, KeyId root) const {
    // Children are pushed in reverse so the first child is popped first; the output keeps each
    // key's order and puts every parent before its subkeys, as ParseKey requires.
    std::vector<KeyId> pending{root};
    while (!pending.empty()) {
      const KeyId id = pending.back();
      pending.pop_back();
      const Key& key = keys.at(id);
      out << "K " << id << ' ' << key.parent << ' ' << key.lastWrite << ' ' << EscapeField(key.name);
      // The flag is written only when set, matching the optional field ParseKey reads.
      if (key.isVolatile) out << " 1";
      out << '\n';
      for (const RegistryValue& value : key.values)
        out << "V " << id << ' ' << value.type << ' ' << EscapeField(value.name) << ' ' << HexField(value.data) << '\n';
      pending.insert(pending.end(), key.children.rbegin(), key.children.rend());
    }
  }

  void Save() {
    // Bumped first so the file written carries a new generation; should saving throw, StoreFailure
    // clears loaded and the next call rereads the file instead of trusting this number.
    ++generation;
    std::ostringstream out;
    out << kHeader << " 1 " << instance << ' ' << generation << ' ' << nextId << '\n';
    for (KeyId root = kLocalMachine; root <= kCurrentConfig; ++root) WriteKeys(out, root);
    std::string text = out.str();
    // The file on disk is good when it is the generation in memory; only another is parsed.
    StateFile::Save(dataPath, text, StateFile::kDurable, [this](const std::string& current) {
      // ParseTree throws StoreDamage for a file on disk that holds no registry; its result is not
      // kept.
      if (current != goodText) ParseTree(current);
    });
    goodText = std::move(text);
    // Taken after the write so the next Refresh can take its fast path.
    stamp = StampOf(dataPath);
  }

  // --- the tree -------------------------------------------------------------------------

  KeyId Child(KeyId parent, const std::string& name) const {
    // Linear, case-insensitive search; kNoKey when no subkey matches.
    for (KeyId child : keys.at(parent).children)
      if (TextCodec::EqualsIgnoreCase(keys.at(child).name, name)) return child;
    return kNoKey;
  }

  // kClassesRoot stands for HKEY_LOCAL_MACHINE\SOFTWARE\Classes, looked up anew on each call, so
  // it is kNoKey once that key is deleted.
  KeyId ClassesRoot() const {
    KeyId software = Child(kLocalMachine, "SOFTWARE");
    return software == kNoKey ? kNoKey : Child(software, "Classes");
  }

  // The key an id names; kNoKey for a deleted one.
  KeyId Resolve(KeyId id) const {
    if (id == kClassesRoot) return ClassesRoot();
    return keys.count(id) ? id : kNoKey;
  }

  // An empty path yields the parent itself; *key is written only on kSuccess.
  uint32_t Walk(KeyId parent, const std::string& path, KeyId* key) const {
    KeyId current = Resolve(parent);
    // A missing Classes key reads as not found, any other missing parent as a deleted key.
    if (current == kNoKey) return parent == kClassesRoot ? kFileNotFound : kKeyDeleted;
    std::vector<std::string> parts;
    if (!SplitPath(path, &parts)) return kBadPathname;
    for (const std::string& part : parts) {
      current = Child(current, part);
      if (current == kNoKey) return kFileNotFound;
    }
    *key = current;
    return kSuccess;
  }

  // Makes each missing part of the path below parent; keys already there are reused, so *created
  // stays false when the whole path existed.
  uint32_t CreatePath(KeyId parent, const std::string& path, KeyId* key, bool* created,
                      bool isVolatile = false) {
    KeyId current = Resolve(parent);
    // Through the classes alias, SOFTWARE\Classes is made again before the path is created under
    // it.
    if (current == kNoKey && parent == kClassesRoot) {
      bool ignored;
      CreatePath(kLocalMachine, "SOFTWARE\\Classes", &current, &ignored);
    }
    if (current == kNoKey) return kKeyDeleted;
    std::vector<std::string> parts;
    if (!SplitPath(path, &parts)) return kBadPathname;
    *created = false;
    for (const std::string& part : parts) {
      KeyId next = Child(current, part);
      if (next == kNoKey) {
        // Only an existing key can be volatile against the request, since keys made here carry
        // isVolatile; so this fails before any key was made.
        if (keys[current].isVolatile && !isVolatile) return kChildMustBeVolatile;
        next = nextId++;
        Key fresh;
        fresh.parent = current;
        fresh.name = part;
        fresh.lastWrite = FileTimeNow();
        fresh.isVolatile = isVolatile;
        keys[next] = fresh;
        keys[current].children.push_back(next);
        // Adding a subkey counts as a write of its parent.
        keys[current].lastWrite = fresh.lastWrite;
        *created = true;
      }
      current = next;
    }
    *key = current;
    return kSuccess;
  }

  // Climbs to the root, prefixing each name: the Classes key gives
  // "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes".
  std::string PathOf(KeyId id) const {
    std::string path;
    for (KeyId at = id; at != kNoKey; at = keys.at(at).parent)
      path = keys.at(at).name + (path.empty() ? "" : "\\" + path);
    return path;
  }

  // An existing value of that name, ignoring case, keeps its stored name and place; only type and
  // data change.
  uint32_t PutValue(KeyId key, const RegistryValue& value) {
    KeyId id = Resolve(key);
    if (id == kNoKey) return kKeyDeleted;
    RegistryValue* existing = FindValue(id, value.name);
    if (existing) {
      existing->type = value.type;
      existing->data = value.data;
    } else {
      keys[id].values.push_back(value);
    }
    keys[id].lastWrite = FileTimeNow();
    return kSuccess;
  }

  // Iterative, so deep trees do not exhaust the stack; each key's children are queued before it is
  // erased.
  void RemoveSubtree(KeyId id) {
    std::vector<KeyId> pending{id};
    while (!pending.empty()) {
      const KeyId next = pending.back();
      pending.pop_back();
      const Key& key = keys.at(next);
      pending.insert(pending.end(), key.children.begin(), key.children.end());
      keys.erase(next);
    }
  }

  // Precondition: id is not a root and is listed under its parent.
  void Detach(KeyId id) {
    Key& parent = keys[keys[id].parent];
    parent.children.erase(std::find(parent.children.begin(), parent.children.end(), id));
    parent.lastWrite = FileTimeNow();
  }

  // Removes a key with its values; with leafOnly, only a key without subkeys. Roots stay.
  uint32_t Remove(KeyId parent, const std::string& path, bool leafOnly) {
    KeyId key;
    uint32_t found = Walk(parent, path, &key);
    if (found != kSuccess) return found;
    // Roots are never removed; DeleteKey refuses a key with subkeys.
    if (keys[key].parent == kNoKey || (leafOnly && !keys[key].children.empty())) return kAccessDenied;
    Detach(key);
    RemoveSubtree(key);
    return kSuccess;
  }

  // First value whose name matches ignoring case, or nullptr.
  RegistryValue* FindValue(KeyId id, const std::string& name) {
    for (RegistryValue& value : keys[id].values)
      if (TextCodec::EqualsIgnoreCase(value.name, name)) return &value;
    return nullptr;
  }
};

namespace {

// One Store per directory string for the life of the process, so every Registry for that directory
// shares a cache; the map and mutex are never freed, so no static destructor runs on them.
std::shared_ptr<Registry::Store> StoreFor(const std::string& directory) {
  static std::mutex* lock = new std::mutex;
  static auto* stores = new std::map<std::string, std::shared_ptr<Registry::Store>>;
  std::lock_guard<std::mutex> hold(*lock);
  auto& store = (*stores)[directory];
  if (!store) {
    store = std::make_shared<Registry::Store>();
    ::mkdir((directory + "/registry").c_str(), 0777);
    store->dataPath = directory + "/registry/registry.dat";
    store->lockPath = directory + "/registry/registry.lock";
    store->writesPath = directory + "/registry_writes.log";
  }
  return store;
}

// A store that cannot be read or written answers as Windows' registry does: a damaged file is
// a bad database (1009), a full disk and other failures keep their own codes.
uint32_t StoreFailure(Registry::Store& store, const std::exception& failure) {
  // Any exception that is not a StoreError, and a StoreError with kFileCorrupt, become kBadDb.
  store.loaded = false;  // reread the file next time
  auto* storeError = dynamic_cast<const StoreError*>(&failure);
  if (!storeError || storeError->Code() == kFileCorrupt) return kBadDb;
  return storeError->Code();
}

// Runs a read under the process lock and the machine's shared lock.
template <class F>
uint32_t Reading(Registry::Store& store, F f) {
  // The mutex is always taken before the file lock, and both stay held while f runs on the
  // refreshed tree.
  std::lock_guard<std::mutex> hold(store.mutex);
  try {
    FileLock file(store.lockPath, FileLock::kShared);
    store.Refresh();
    return f();
  } catch (const std::exception& failure) {
    return StoreFailure(store, failure);
  }
}

// Runs a change under the exclusive lock; the store is saved when f reports success.
template <class F>
uint32_t Changing(Registry::Store& store, F f) {
  std::lock_guard<std::mutex> hold(store.mutex);
  try {
    FileLock file(store.lockPath, FileLock::kExclusive);
    store.Refresh();
    uint32_t result = f();
    // A failing f is not saved; the exclusive lock is still held, so no other process writes
    // between Refresh and Save.
    if (result == kSuccess) store.Save();
    return result;
  } catch (const std::exception& failure) {
    return StoreFailure(store, failure);
  }
}

// The convenience calls below report ordinary results (no such key) by their own means; a
// store that cannot be read or written throws, so that it is not taken for an empty one.
uint32_t Checked(const Registry::Store& store, uint32_t result) {
  // Only these four codes throw; not found, deleted and the other ordinary results are returned.
  if (result == kBadDb || result == kDiskFull || result == kWriteFault || result == kReadFault)
    throw StoreError(result, store.dataPath, "machine: the registry " + store.dataPath + " cannot be used");
  return result;
}

// One write per record, appended, so that the records of several processes never interleave;
// past kWritesLimit the file begins anew, the one before kept beside it.
void AppendWrite(const std::string& path, const std::string& record) {
  // O_APPEND with a single write keeps each record whole at the end of the file.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;  // the record is for tests; the value itself is stored
  struct stat info;
  // RotateIfFull is asked only once the file is past the limit; when it reports a rotation the
  // descriptor points at the old file, so the path is opened again.
  if (::fstat(fd, &info) == 0 && static_cast<size_t>(info.st_size) > Registry::kWritesLimit &&
      CaptureFile::RotateIfFull(path, fd, Registry::kWritesLimit)) {
    ::close(fd);
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
  }
  if (::write(fd, record.data(), record.size()) < 0) {
    // Lost like the rest of a full disk's writes; the value itself was stored.
  }
  ::close(fd);
}

}  // namespace

Registry::Registry(const std::string& machineDirectory) : store_(StoreFor(machineDirectory)) {}

// kSuccess with *key set, or the code Walk gives.
uint32_t Registry::Open(KeyId parent, const std::string& subPath, KeyId* key) const {
  Store& s = *store_;
  return Reading(s, [&] { return s.Walk(parent, subPath, key); });
}

// A key found under the shared lock needs no save; only kFileNotFound goes on to the exclusive
// lock, where CreatePath walks again, so a key another process made in between is found and
// *created stays false.
uint32_t Registry::Create(KeyId parent, const std::string& subPath, KeyId* key,
                          bool* created, bool isVolatile) const {
  Store& s = *store_;
  // Opening an existing key changes nothing, so it does not rewrite the store.
  uint32_t result = Reading(s, [&] {
    uint32_t found = s.Walk(parent, subPath, key);
    if (found == kSuccess) *created = false;
    return found;
  });
  if (result != kFileNotFound) return result;
  return Changing(s, [&] { return s.CreatePath(parent, subPath, key, created, isVolatile); });
}

uint32_t Registry::DeleteKey(KeyId parent, const std::string& subPath) const {
  Store& s = *store_;
  return Changing(s, [&] { return s.Remove(parent, subPath, true); });
}

uint32_t Registry::DeleteTree(KeyId parent, const std::string& subPath) const {
  Store& s = *store_;
  return Changing(s, [&] { return s.Remove(parent, subPath, false); });
}

// Logs the whole data.
uint32_t Registry::SetValue(KeyId key, const RegistryValue& value) const {
  return SetValue(key, value, value.data.size());
}

// givenSize limits only the logged bytes, to min(givenSize, data size); the whole value is stored.
// The path is taken under the lock, the record appended after it is released.
uint32_t Registry::SetValue(KeyId key, const RegistryValue& value, size_t givenSize) const {
  Store& s = *store_;
  std::string keyPath;
  uint32_t result = Changing(s, [&] {
    uint32_t put = s.PutValue(key, value);
    if (put == kSuccess) keyPath = s.PathOf(s.Resolve(key));
    return put;
  });
  if (result == kSuccess) {
    std::vector<uint8_t> given(value.data.begin(), value.data.begin() + std::min(givenSize, value.data.size()));
    AppendWrite(s.writesPath, EscapeField(keyPath) + " " + EscapeField(value.name) + " " +
                                  std::to_string(value.type) + " " + HexField(given) + "\n");
  }
  return result;
}

// Reads only the current log file; a line whose fields do not all parse and decode is skipped.
std::vector<RegistryWrite> Registry::Writes() const {
  std::vector<RegistryWrite> writes;
  std::istringstream lines(StateFile::ReadWhole(store_->writesPath));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string path, name, data;
    RegistryWrite write;
    if (!(fields >> path >> name >> write.given.type >> data) || !UnescapeField(path, &write.keyPath) ||
        !UnescapeField(name, &write.given.name) || !UnhexField(data, &write.given.data))
      continue;  // a line cut short by a full disk
    writes.push_back(std::move(write));
  }
  return writes;
}

// kFileNotFound for a missing value; *value gets a copy.
uint32_t Registry::GetValue(KeyId key, const std::string& name, RegistryValue* value) const {
  Store& s = *store_;
  return Reading(s, [&] {
    KeyId id = s.Resolve(key);
    if (id == kNoKey) return kKeyDeleted;
    RegistryValue* found = s.FindValue(id, name);
    if (!found) return kFileNotFound;
    *value = *found;
    return kSuccess;
  });
}

uint32_t Registry::DeleteValue(KeyId key, const std::string& name) const {
  Store& s = *store_;
  return Changing(s, [&] {
    KeyId id = s.Resolve(key);
    if (id == kNoKey) return kKeyDeleted;
    // The first value matching ignoring case is removed and the key's lastWrite updated; a name
    // not found returns kFileNotFound, which Changing does not save.
    auto& values = s.keys[id].values;
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (TextCodec::EqualsIgnoreCase(it->name, name)) {
        values.erase(it);
        s.keys[id].lastWrite = FileTimeNow();
        return kSuccess;
      }
    }
    return kFileNotFound;
  });
}

uint32_t Registry::SubKeys(KeyId key, std::vector<std::string>* names) const {
  Store& s = *store_;
  return Reading(s, [&] {
    KeyId id = s.Resolve(key);
    if (id == kNoKey) return kKeyDeleted;
    names->clear();
    for (KeyId child : s.keys[id].children) names->push_back(s.keys[child].name);
    // Sorted by folded name, not by creation order.
    std::sort(names->begin(), names->end(), [](const std::string& a, const std::string& b) {
      return TextCodec::FoldCase(a) < TextCodec::FoldCase(b);
    });
    return kSuccess;
  });
}

uint32_t Registry::Values(KeyId key, std::vector<RegistryValue>* values) const {
  Store& s = *store_;
  return Reading(s, [&] {
    KeyId id = s.Resolve(key);
    if (id == kNoKey) return kKeyDeleted;
    *values = s.keys[id].values;
    return kSuccess;
  });
}

uint32_t Registry::LastWriteTime(KeyId key, uint64_t* fileTime) const {
  Store& s = *store_;
  return Reading(s, [&] {
    KeyId id = s.Resolve(key);
    if (id == kNoKey) return kKeyDeleted;
    *fileTime = s.keys[id].lastWrite;
    return kSuccess;
  });
}

// --- paths ------------------------------------------------------------------------------

bool Registry::ParsePath(const std::string& path, KeyId* root, std::string* subPath) {
  // The first path part, ignoring case, may be a long or short root name: "HKLM" gives
  // kLocalMachine and an empty subPath; "hkcu\\Software\\X" gives kCurrentUser and "Software\\X".
  // The subpath is checked later by Walk.
  static const std::pair<const char*, KeyId> kRoots[] = {
      {"HKEY_LOCAL_MACHINE", kLocalMachine}, {"HKLM", kLocalMachine},
      {"HKEY_USERS", kUsers},                {"HKU", kUsers},
      {"HKEY_CURRENT_USER", kCurrentUser},   {"HKCU", kCurrentUser},
      {"HKEY_CURRENT_CONFIG", kCurrentConfig}, {"HKCC", kCurrentConfig},
      {"HKEY_CLASSES_ROOT", kClassesRoot},   {"HKCR", kClassesRoot},
  };
  size_t slash = path.find('\\');
  std::string first = path.substr(0, slash);
  for (const auto& entry : kRoots) {
    if (TextCodec::EqualsIgnoreCase(first, entry.first)) {
      *root = entry.second;
      *subPath = slash == std::string::npos ? std::string() : path.substr(slash + 1);
      return true;
    }
  }
  return false;
}

bool Registry::KeyExists(const std::string& path) const {
  KeyId root, key;
  std::string sub;
  // False for an unknown root or a missing key; a store that cannot be used throws through
  // Checked.
  return ParsePath(path, &root, &sub) && Checked(*store_, Open(root, sub, &key)) == kSuccess;
}

std::optional<RegistryValue> Registry::Get(const std::string& path, const std::string& name) const {
  KeyId root, key;
  std::string sub;
  RegistryValue value;
  // nullopt for an unknown root, a missing key or a missing value.
  if (!ParsePath(path, &root, &sub) || Checked(*store_, Open(root, sub, &key)) != kSuccess ||
      Checked(*store_, GetValue(key, name, &value)) != kSuccess)
    return std::nullopt;
  return value;
}

std::optional<std::string> Registry::GetString(const std::string& path,
                                               const std::string& name) const {
  auto value = Get(path, name);
  // Only REG_SZ and REG_EXPAND_SZ values are decoded; other types give nullopt.
  if (!value || (value->type != kRegSz && value->type != kRegExpandSz)) return std::nullopt;
  return DecodeString(*value);
}

std::optional<uint32_t> Registry::GetDword(const std::string& path, const std::string& name) const {
  auto value = Get(path, name);
  if (!value || value->type != kRegDword || value->data.size() != 4) return std::nullopt;
  const auto& d = value->data;
  // Little-endian: bytes 78 56 34 12 give 0x12345678; d[3] is widened before its shift of 24 so
  // the top byte stays out of int's sign bit.
  return static_cast<uint32_t>(d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24));
}

std::vector<std::string> Registry::SubKeyNames(const std::string& path) const {
  KeyId root, key;
  std::string sub;
  std::vector<std::string> names;
  // Empty for an unknown root or a missing key.
  if (ParsePath(path, &root, &sub) && Checked(*store_, Open(root, sub, &key)) == kSuccess)
    Checked(*store_, SubKeys(key, &names));
  return names;
}

void Registry::Set(const std::string& path, const RegistryValue& value) const {
  KeyId root, key;
  std::string sub;
  bool created;
  if (!ParsePath(path, &root, &sub)) throw std::invalid_argument("machine: bad registry path " + path);
  // One change: another process never sees the new key without its value.
  Store& s = *store_;
  // Key and value are made under one exclusive lock and one save.
  uint32_t result = Changing(s, [&] {
    uint32_t made = s.CreatePath(root, sub, &key, &created);
    return made == kSuccess ? s.PutValue(key, value) : made;
  });
  // Path problems throw invalid_argument; any other failure throws StoreError with its code.
  if (result == kBadPathname || result == kChildMustBeVolatile || result == kKeyDeleted)
    throw std::invalid_argument("machine: bad registry path " + path);
  if (result != kSuccess) throw StoreError(result, s.dataPath, "machine: cannot write the registry for " + path);
}

void Registry::SetString(const std::string& path, const std::string& name, const std::string& text,
                         uint32_t type) const {
  Set(path, StringValue(name, text, type));
}

void Registry::SetDword(const std::string& path, const std::string& name, uint32_t value) const {
  Set(path, DwordValue(name, value));
}

void Registry::Delete(const std::string& path) const {
  KeyId root;
  std::string sub;
  // An unknown root or a missing key is ignored; only a store that cannot be used throws.
  if (ParsePath(path, &root, &sub)) Checked(*store_, DeleteTree(root, sub));
}

RegistryValue Registry::StringValue(const std::string& name, const std::string& text,
                                    uint32_t type) {
  RegistryValue value;
  value.name = name;
  value.type = type;
  // UTF-16LE with one terminating NUL: "ab" becomes 61 00 62 00 00 00, six bytes.
  std::u16string units = TextCodec::Utf8ToUtf16(text);
  units.push_back(u'\0');
  value.data = TextCodec::ToUtf16Le(units);
  return value;
}

RegistryValue Registry::DwordValue(const std::string& name, uint32_t number) {
  RegistryValue value;
  value.name = name;
  value.type = kRegDword;
  // Least significant byte first: 0x12345678 becomes 78 56 34 12.
  for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<uint8_t>(number >> shift));
  return value;
}

std::string Registry::DecodeString(const RegistryValue& value) {
  std::u16string units = TextCodec::FromUtf16Le(value.data.data(), value.data.size());
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  return TextCodec::Utf16ToUtf8(units);
}

}  // namespace machine
