/*
 * Implements a file stream over a handle. Opening parses a C-style mode into access and creation
 * flags. Writes collect in a 4096-byte buffer, and any read, flush, close or write too large for
 * the buffer first writes out what is buffered, so the file keeps the order of the writes.
 */
#include <talk_base/FileStream.h>


namespace talk_base {

namespace {

const size_t kBufferSize = 4096;
// The largest piece handed to one WriteFile or ReadFile call.
const size_t kMaxTransfer = 0x40000000;

struct OpenMode {
  DWORD access;
  DWORD disposition;
};

// "rb+" gives read and write access on an existing file, while "w" or "wb" creates or truncates
// the file for writing. Any mode letter other than 'b' or '+' fails.
bool ParseMode(const char* mode, OpenMode* parsed) {
  if (!mode || (mode[0] != 'r' && mode[0] != 'w')) return false;
  const bool write = mode[0] == 'w';
  bool update = false;
  for (const char* p = mode + 1; *p; ++p) {
    if (*p == '+')
      update = true;
    else if (*p != 'b')
      return false;
  }
  parsed->access = write ? GENERIC_WRITE : GENERIC_READ;
  if (update) parsed->access = GENERIC_READ | GENERIC_WRITE;
  parsed->disposition = write ? CREATE_ALWAYS : OPEN_EXISTING;
  return true;
}

std::wstring Utf8ToWide(const std::string& text) {
  const int count = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  // The count includes the terminator; resizing to count - 1 drops it. A failed conversion gives
  // an empty name.
  if (count <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], count);
  wide.resize(static_cast<size_t>(count - 1));
  return wide;
}

}  // namespace

FileStream::FileStream() : file_(INVALID_HANDLE_VALUE), buffered_(true) {}

FileStream::~FileStream() { Close(); }

bool FileStream::Open(const std::string& filename, const char* mode, int* error) {
  // Any file already open is flushed and closed first, so one object can be reused for several
  // files.
  Close();
  OpenMode parsed;
  if (!ParseMode(mode, &parsed)) {
    if (error) *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  file_ = CreateFileW(Utf8ToWide(filename).c_str(), parsed.access, FILE_SHARE_READ, nullptr,
                      parsed.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) {
    if (error) *error = static_cast<int>(GetLastError());
    return false;
  }
  buffered_ = true;
  return true;
}

bool FileStream::DisableBuffering() {
  if (file_ == INVALID_HANDLE_VALUE) return false;
  // If the flush fails, buffering stays on and false is returned.
  if (!Flush()) return false;
  buffered_ = false;
  return true;
}

StreamState FileStream::GetState() const {
  return file_ == INVALID_HANDLE_VALUE ? SS_CLOSED : SS_OPEN;
}

StreamResult FileStream::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
  if (file_ == INVALID_HANDLE_VALUE) return SR_EOS;
  // Buffered writes go to disk first so that a read sees them.
  if (!FlushBuffer(error)) return SR_ERROR;
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(buffer_len < kMaxTransfer ? buffer_len : kMaxTransfer);
  if (!ReadFile(file_, buffer, want, &got, nullptr)) {
    if (error) *error = static_cast<int>(GetLastError());
    return SR_ERROR;
  }
  // A zero-length request with nothing read still succeeds, with *read 0.
  if (got == 0 && buffer_len != 0) return SR_EOS;
  if (read) *read = got;
  return SR_SUCCESS;
}

StreamResult FileStream::Write(const void* data, size_t data_len, size_t* written, int* error) {
  if (file_ == INVALID_HANDLE_VALUE) return SR_EOS;
  // With 4000 bytes buffered, a 200-byte write exceeds 4096, so the 4000 are written and then the
  // 200 go straight to the file.
  if (buffered_ && buffer_.size() + data_len <= kBufferSize) {
    const char* bytes = static_cast<const char*>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + data_len);
  } else {
    // Keep the file in order: what is buffered goes first.
    if (!FlushBuffer(error) || !WriteToFile(data, data_len, error)) return SR_ERROR;
  }
  if (written) *written = data_len;
  return SR_SUCCESS;
}

void FileStream::Close() {
  if (file_ == INVALID_HANDLE_VALUE) return;
  Flush();
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  // The buffer is cleared even when the flush failed, so bytes it could not write are discarded.
  buffer_.clear();
}

bool FileStream::Flush() { return FlushBuffer(nullptr); }

bool FileStream::FlushBuffer(int* error) {
  if (file_ == INVALID_HANDLE_VALUE) return false;
  if (buffer_.empty()) return true;
  if (!WriteToFile(buffer_.data(), buffer_.size(), error)) return false;
  buffer_.clear();
  return true;
}

bool FileStream::WriteToFile(const void* data, size_t data_len, int* error) {
  const char* bytes = static_cast<const char*>(data);
  while (data_len > 0) {
    const DWORD piece = static_cast<DWORD>(data_len < kMaxTransfer ? data_len : kMaxTransfer);
    DWORD done = 0;
    // A call that reports zero bytes written counts as a failure, so the loop cannot spin without
    // progress.
    if (!WriteFile(file_, bytes, piece, &done, nullptr) || done == 0) {
      if (error) *error = static_cast<int>(GetLastError());
      return false;
    }
    bytes += done;
    data_len -= done;
  }
  return true;
}

}  // namespace talk_base
