#pragma once
// One message of a queue: its target handler, its id and its payload.
#include <cstdint>

namespace talk_base {

class MessageHandler;
class MessageData;

// Matches every id in MessageQueue::Clear.
const uint32_t MQID_ANY = static_cast<uint32_t>(-1);

struct Message {
  MessageHandler* phandler = nullptr;
  uint32_t message_id = 0;
  MessageData* pdata = nullptr;
};

}  // namespace talk_base
