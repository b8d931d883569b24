/*
 * Holds the stream operations shared by every stream. WriteAll loops over Write until the data is
 * written or a write does not succeed. PostEvent packs event bits into a message that OnMessage
 * later unpacks on the target thread's loop and emits as SignalEvent.
 */
#include <talk_base/StreamInterface.h>

#include <talk_base/MessageData.h>
#include <talk_base/Thread.h>

namespace talk_base {

namespace {

// The only message id this handler posts; OnMessage ignores every other id.
const uint32_t kPostEvent = 0;

struct StreamEventData : public MessageData {
  StreamEventData(int events, int error) : events(events), error(error) {}
  int events;
  int error;
};

}  // namespace

StreamResult StreamInterface::WriteAll(const void* data, size_t data_len, size_t* written,
                                       int* error) {
  StreamResult result = SR_SUCCESS;
  size_t total = 0;
  // With data_len 10 and writes taking 4, 4 and 2 bytes, total goes 4, 8, 10 and the result is
  // SR_SUCCESS; a block after 8 returns SR_BLOCK with written set to 8.
  while (total < data_len) {
    size_t current = 0;
    result = Write(static_cast<const char*>(data) + total, data_len - total, &current, error);
    if (result != SR_SUCCESS) break;
    if (current == 0) {
      // A stream that accepts nothing would keep this loop spinning.
      result = SR_BLOCK;
      break;
    }
    total += current;
  }
  if (written) *written = total;
  return result;
}

void StreamInterface::PostEvent(Thread* thread, int events, int err) {
  thread->Post(this, kPostEvent, new StreamEventData(events, err));
}

void StreamInterface::OnMessage(Message* msg) {
  if (msg->message_id != kPostEvent) return;
  StreamEventData* data = static_cast<StreamEventData*>(msg->pdata);
  const int events = data->events;
  const int error = data->error;
  // The values are copied out and the posted data freed before emitting, so it is released
  // whatever the slots do.
  delete data;
  SignalEvent(this, events, error);
}

}  // namespace talk_base
