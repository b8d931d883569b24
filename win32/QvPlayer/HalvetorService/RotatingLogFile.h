#pragma once
// The service's log file, bounded: once the next line would take it past its limit, the file
// becomes the previous file (name + ".1", replacing the one before) and a new one is begun.
// So the log takes at most twice the limit on disk. Lines are never split between files.
//
// Written by the logging under its own lock, so the stream takes no lock of its own.
#include <talk_base/FileStream.h>
#include <talk_base/StreamInterface.h>

#include <cstddef>
#include <memory>
#include <string>

class RotatingLogFile : public talk_base::StreamInterface {
 public:
  static constexpr size_t kDefaultLimit = 16u << 20;

  explicit RotatingLogFile(size_t limit = kDefaultLimit);
  // Opens fileName afresh ("wb", unbuffered).
  bool Open(const std::string& fileName);

  talk_base::StreamState GetState() const override;
  talk_base::StreamResult Write(const void* data, size_t length, size_t* written,
                                int* error) override;
  void Close() override;

  static std::string PreviousName(const std::string& fileName) { return fileName + ".1"; }

 private:
  bool OpenFresh();
  void Rotate();

  size_t limit_;
  size_t size_;
  std::string fileName_;
  std::unique_ptr<talk_base::FileStream> file_;
};
