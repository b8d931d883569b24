#pragma once
// One file of machine state, read and replaced whole under its lock. Every store of the
// machine keeps its state through this class, so that all of them survive a crash and a
// damaged file alike:
// - a write goes to a complete new file, synced, that is renamed over the old one;
// - the file ends in a trailer with its length and checksum, so a file cut short, zeroed or
//   overwritten is never taken for a smaller valid one;
// - the previous good generation stays beside it (name + ".1"); a damaged file is reported
//   once in the machine's debugger output (and once per process on its standard error, which
//   is what the console shows), and the store goes on from that generation, or, without one,
//   fails with StoreError rather than starting afresh.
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

// The Windows error of a failed machine call: a StoreError's code, else 13 (invalid data).
uint32_t StoreFailureCode(const std::exception& failure);

class StateFile {
 public:
  // Durable stores are synced to the disk before their rename; volatile ones (the tables a
  // real machine keeps in memory: open files, processes, sessions) only renamed.
  enum Kind { kDurable, kVolatile };

  explicit StateFile(std::string path, Kind kind = kDurable);

  const std::string& Path() const { return path_; }
  // The contents, or an empty text when the file does not exist yet.
  std::string Read() const;
  void Write(const std::string& contents) const;
  // Reads, changes and writes under one exclusive lock; nothing is written when change
  // returns false.
  void Update(const std::function<bool(std::string&)>& change) const;

  // The framed read and write without locking, for stores that hold a lock of their own.
  static std::string Load(const std::string& path);
  static void Save(const std::string& path, const std::string& contents, Kind kind = kDurable);
  static std::string PreviousPath(const std::string& path) { return path + ".1"; }

  // Plain files (not stores): reads a file without locking; empty when missing.
  static std::string ReadWhole(const std::string& path);
  // Writes a plain file through a temporary file and a rename; throws StoreError.
  static void ReplaceWhole(const std::string& path, const std::string& contents);

 private:
  std::string path_;
  std::string lockPath_;
  Kind kind_;
};

}  // namespace machine
