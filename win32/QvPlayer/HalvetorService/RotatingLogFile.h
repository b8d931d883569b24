#pragma once
// The service's log file, bounded: once the next line would take it past its limit, the file
// becomes the previous file (name + ".1", replacing the one before) and a new one is begun.
// So the log takes at most twice the limit on disk. Lines are never split between files.
//
// Only whole lines are written: a line that cannot be written whole (a full disk) is undone
// and counted, and the next line that can be written is preceded by one that says how many
// were lost.
//
// Written by the logging under its own lock, so the stream takes no lock of its own.
#include <windows.h>

#include <talk_base/StreamInterface.h>

#include <cstddef>
#include <cstdint>
#include <string>

class RotatingLogFile : public talk_base::StreamInterface {
 public:
  static constexpr size_t kDefaultLimit = 16u << 20;
  // A file held by another process is tried this often, this far apart, before it is given up.
  static constexpr int kSharedOpenAttempts = 30;
  static constexpr DWORD kSharedOpenPauseMs = 100;

  explicit RotatingLogFile(size_t limit = kDefaultLimit);
  ~RotatingLogFile() override;
  // Opens fileName afresh; false when it cannot be opened (also after waiting out another
  // process that holds it).
  bool Open(const std::string& fileName);

  talk_base::StreamState GetState() const override;
  talk_base::StreamResult Write(const void* data, size_t length, size_t* written,
                                int* error) override;
  void Close() override;

  static std::string PreviousName(const std::string& fileName) { return fileName + ".1"; }
  // The line that precedes the first line written after count lines were lost.
  static std::string LostLinesNotice(uint64_t count);

 private:
  bool OpenFresh();
  void Rotate();
  // Writes all bytes or, failing that, cuts the file back to where it was.
  bool WriteWhole(const char* bytes, size_t length, int* error);

  size_t limit_;
  size_t size_;
  uint64_t lost_;
  std::string fileName_;
  HANDLE file_;
};
