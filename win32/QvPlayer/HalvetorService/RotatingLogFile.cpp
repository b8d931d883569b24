#include "RotatingLogFile.h"

#include <windows.h>

RotatingLogFile::RotatingLogFile(size_t limit) : limit_(limit), size_(0) {}

bool RotatingLogFile::Open(const std::string& fileName) {
  fileName_ = fileName;
  return OpenFresh();
}

bool RotatingLogFile::OpenFresh() {
  size_ = 0;
  file_.reset(new talk_base::FileStream());
  if (!file_->Open(fileName_, "wb", nullptr) || !file_->DisableBuffering()) {
    file_.reset();
    return false;
  }
  return true;
}

void RotatingLogFile::Rotate() {
  file_.reset();
  // The names are ASCII paths of the service's own choosing.
  const std::wstring from(fileName_.begin(), fileName_.end());
  const std::string previous = PreviousName(fileName_);
  const std::wstring to(previous.begin(), previous.end());
  // A file that cannot be moved aside is begun afresh all the same: the bound holds.
  MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
  OpenFresh();
}

talk_base::StreamState RotatingLogFile::GetState() const {
  return file_ ? talk_base::SS_OPEN : talk_base::SS_CLOSED;
}

talk_base::StreamResult RotatingLogFile::Write(const void* data, size_t length, size_t* written,
                                               int* error) {
  if (size_ > 0 && size_ + length > limit_) {
    Rotate();
  }
  if (!file_) {
    return talk_base::SR_ERROR;
  }
  size_t count = 0;
  const talk_base::StreamResult result = file_->Write(data, length, &count, error);
  size_ += count;
  if (written) {
    *written = count;
  }
  return result;
}

void RotatingLogFile::Close() { file_.reset(); }
