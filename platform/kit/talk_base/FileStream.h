#pragma once
// A stream over a file, opened with a C-style mode: "r" (read an existing file) or "w"
// (create, or empty an existing file), each with an optional "b" and "+" (read and write).
// Writes are buffered until DisableBuffering.
#include <talk_base/StreamInterface.h>

#include <windows.h>

#include <string>
#include <vector>

namespace talk_base {

class FileStream : public StreamInterface {
 public:
  FileStream();
  // Closes the file, writing what is buffered.
  ~FileStream() override;

  // filename is UTF-8. error, when given, receives the Windows error of a failed open.
  bool Open(const std::string& filename, const char* mode, int* error = nullptr);
  // Writes what is buffered; from then on every Write goes to the file at once.
  bool DisableBuffering();

  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
  void Close() override;
  bool Flush() override;

 private:
  bool FlushBuffer(int* error);
  bool WriteToFile(const void* data, size_t data_len, int* error);

  HANDLE file_;
  bool buffered_;
  std::vector<char> buffer_;
};

}  // namespace talk_base
