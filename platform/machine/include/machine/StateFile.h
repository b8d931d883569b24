#pragma once
// One file of machine state, read and replaced whole under its lock. Every store of the
// machine keeps its state through this class, so that all of them survive a crash and a
// damaged file alike:
// - a write goes to a complete new file, synced, that is renamed over the old one;
// - the file ends in a trailer with its length and checksum, so a file cut short, zeroed or
//   overwritten is never taken for a smaller valid one;
// - a file whose trailer vouches for it is still damaged when the store's check finds that its
//   contents do not hold together (a line that does not parse, an id defined twice, ...);
// - the previous good generation stays beside it (name + ".1"); a damaged file is reported
//   once in the machine's debugger output (and once per process on its standard error, which
//   is what the console shows), and the store goes on from that generation, or, without one,
//   fails with StoreError rather than starting afresh;
// - the temporaries of a write are the store's own names (name + ".new", name + ".1.new"),
//   made under its exclusive lock, so that the next write removes what a killed one left.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace machine {

// A store that cannot be read or written, with the Windows error that tells a caller why:
// 1392 (a damaged file), 112 (the disk is full), 29/30 (another write or read failure).
class StoreError : public std::runtime_error {
 public:
  StoreError(uint32_t code, const std::string& path, const std::string& what);
  uint32_t Code() const { return code_; }
  const std::string& Path() const { return path_; }

 private:
  uint32_t code_;
  std::string path_;
};

// Contents whose trailer vouches for them but that do not hold together; a store's check
// throws it, and the file is then damaged as a torn one is.
class StoreDamage : public std::runtime_error {
 public:
  explicit StoreDamage(const std::string& what) : std::runtime_error(what) {}
};

// The Windows error of a failed machine call: a StoreError's code, else 13 (invalid data).
uint32_t StoreFailureCode(const std::exception& failure);

class StateFile {
 public:
  // Durable stores are synced to the disk before their rename; volatile ones (the tables a
  // real machine keeps in memory: open files, processes, sessions) only renamed.
  enum Kind { kDurable, kVolatile };

  // Throws StoreDamage when the contents do not hold together; called on every generation a
  // read would take, so that it may keep what it parsed of the one taken (the last accepted).
  using Check = std::function<void(const std::string& contents)>;

  explicit StateFile(std::string path, Kind kind = kDurable, Check check = nullptr);

  const std::string& Path() const { return path_; }
  // The contents, or an empty text when the file does not exist yet.
  std::string Read() const;
  void Write(const std::string& contents) const;
  // Reads, changes and writes under one exclusive lock; nothing is written when change
  // returns false.
  void Update(const std::function<bool(std::string&)>& change) const;

  // The framed read and write without locking, for stores that hold a lock of their own.
  static std::string Load(const std::string& path, const Check& check = nullptr);
  // Must run under the store's exclusive lock: it removes the temporaries of killed writers.
  static void Save(const std::string& path, const std::string& contents, Kind kind = kDurable,
                   const Check& check = nullptr);
  static std::string PreviousPath(const std::string& path) { return path + ".1"; }
  // The bytes of a store file holding contents.
  static std::string Framed(const std::string& contents);

  // Steps of a write, for tests that end a writer part-way or fail a step: "written" (the new
  // file synced), "linked" and "kept" (the previous generation's link made, then renamed into
  // place), "renamed" (the new file in place), "synced" (its folder synced). The hook returns 0
  // to go on, or an errno that the step then fails with.
  using StepHook = int (*)(const char* step);
  static void SetStepHook(StepHook hook);

  // Plain files (not stores): reads a file without locking; empty when missing.
  static std::string ReadWhole(const std::string& path);
  // Writes a plain file through a temporary file and a rename; throws StoreError.
  static void ReplaceWhole(const std::string& path, const std::string& contents);

 private:
  std::string path_;
  std::string lockPath_;
  Kind kind_;
  Check check_;
};

}  // namespace machine
