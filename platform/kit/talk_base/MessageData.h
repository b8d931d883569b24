#pragma once
// The payload of a message. A queue deletes the payloads of the messages it drops; a
// dispatched message's payload belongs to its handler.
namespace talk_base {

class MessageData {
 public:
  MessageData() = default;
  MessageData(const MessageData&) = delete;
  MessageData& operator=(const MessageData&) = delete;
  virtual ~MessageData() = default;
};

}  // namespace talk_base
