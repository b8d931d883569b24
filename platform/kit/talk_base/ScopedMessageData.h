#pragma once
// A payload that owns one object and deletes it with itself.
#include <talk_base/MessageData.h>

#include <memory>

namespace talk_base {

template <class T>
class ScopedMessageData : public MessageData {
 public:
  explicit ScopedMessageData(T* data) : data_(data) {}

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }

 private:
  std::unique_ptr<T> data_;
};

}  // namespace talk_base
