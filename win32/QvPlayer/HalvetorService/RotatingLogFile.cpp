#include "RotatingLogFile.h"

namespace {

// The names are ASCII paths of the service's own choosing.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace

RotatingLogFile::RotatingLogFile(size_t limit)
    : limit_(limit), size_(0), lost_(0), file_(INVALID_HANDLE_VALUE) {}

RotatingLogFile::~RotatingLogFile() { Close(); }

bool RotatingLogFile::Open(const std::string& fileName) {
  fileName_ = fileName;
  return OpenFresh();
}

bool RotatingLogFile::OpenFresh() {
  Close();
  size_ = 0;
  // A service started again at once finds its previous process still holding the file until
  // that process has ended: it waits for it a while rather than log nothing.
  for (int attempt = 0;; ++attempt) {
    file_ = CreateFileW(Wide(fileName_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ != INVALID_HANDLE_VALUE) return true;
    if (GetLastError() != ERROR_SHARING_VIOLATION || attempt + 1 >= kSharedOpenAttempts) return false;
    Sleep(kSharedOpenPauseMs);
  }
}

void RotatingLogFile::Rotate() {
  Close();
  const std::wstring from = Wide(fileName_);
  const std::wstring to = Wide(PreviousName(fileName_));
  // A file that cannot be moved aside is begun afresh all the same: the bound holds.
  MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
  OpenFresh();
}

std::string RotatingLogFile::LostLinesNotice(uint64_t count) {
  return "RotatingLogFile::Write: " + std::to_string(count) + " log lines lost, the file could not take them\n";
}

bool RotatingLogFile::WriteWhole(const char* bytes, size_t length, int* error) {
  size_t done = 0;
  while (done < length) {
    DWORD put = 0;
    const DWORD piece = static_cast<DWORD>(length - done < 0x40000000 ? length - done : 0x40000000);
    if (!WriteFile(file_, bytes + done, piece, &put, nullptr) || put == 0) {
      if (error) *error = static_cast<int>(GetLastError());
      // Back to the end of the last whole line, so the next line does not continue this one.
      LONG high = static_cast<LONG>(static_cast<uint64_t>(size_) >> 32);
      SetFilePointer(file_, static_cast<LONG>(size_ & 0xFFFFFFFF), &high, FILE_BEGIN);
      SetEndOfFile(file_);
      return false;
    }
    done += put;
  }
  return true;
}

talk_base::StreamState RotatingLogFile::GetState() const {
  return file_ != INVALID_HANDLE_VALUE ? talk_base::SS_OPEN : talk_base::SS_CLOSED;
}

talk_base::StreamResult RotatingLogFile::Write(const void* data, size_t length, size_t* written,
                                               int* error) {
  // The notice of lost lines goes out in the same write as the line after them; without one
  // the line is written as it came.
  std::string joined;
  const char* bytes = static_cast<const char*>(data);
  size_t size = length;
  if (lost_) {
    joined = LostLinesNotice(lost_);
    joined.append(bytes, length);
    bytes = joined.data();
    size = joined.size();
  }
  if (size_ > 0 && size_ + size > limit_) {
    Rotate();
  }
  if (file_ == INVALID_HANDLE_VALUE || !WriteWhole(bytes, size, error)) {
    ++lost_;
    return talk_base::SR_ERROR;
  }
  size_ += size;
  lost_ = 0;
  if (written) {
    *written = length;
  }
  return talk_base::SR_SUCCESS;
}

void RotatingLogFile::Close() {
  if (file_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}
