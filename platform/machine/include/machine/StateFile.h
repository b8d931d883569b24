#pragma once
// One small text file of machine state, read and replaced whole under its lock. A write goes
// to a temporary file that is renamed over the old one, so readers never see half a state.
#include <functional>
#include <string>

namespace machine {

class StateFile {
 public:
  explicit StateFile(std::string path);

  const std::string& Path() const { return path_; }
  // The contents, or an empty text when the file does not exist yet.
  std::string Read() const;
  void Write(const std::string& contents) const;
  // Reads, changes and writes under one exclusive lock; nothing is written when change
  // returns false.
  void Update(const std::function<bool(std::string&)>& change) const;

  // Reads a file without locking; empty when missing.
  static std::string ReadWhole(const std::string& path);
  // Writes through a temporary file and a rename.
  static void ReplaceWhole(const std::string& path, const std::string& contents);

 private:
  std::string path_;
  std::string lockPath_;
};

}  // namespace machine
