#pragma once
// A byte stream: its state, reads and writes with their results, and an event signal that
// reports the stream becoming open, readable, writable or closed.
#include <sigslot/sigslot.h>
#include <talk_base/MessageHandler.h>

#include <cstddef>

namespace talk_base {

class Thread;

enum StreamState { SS_CLOSED = 0, SS_OPENING = 1, SS_OPEN = 2 };

enum StreamResult { SR_ERROR = 0, SR_SUCCESS = 1, SR_BLOCK = 2, SR_EOS = 3 };

// Event bits of SignalEvent.
enum StreamEvent { SE_OPEN = 1, SE_READ = 2, SE_WRITE = 4, SE_CLOSE = 8 };

class StreamInterface : public MessageHandler {
 public:
  ~StreamInterface() override = default;

  // Open unless a stream says otherwise.
  virtual StreamState GetState() const { return SS_OPEN; }
  // Reads up to buffer_len bytes; read and error may be null. A stream that cannot be read
  // fails.
  virtual StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
    return SR_ERROR;
  }
  // Writes up to data_len bytes; written and error may be null.
  virtual StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) = 0;
  virtual void Close() = 0;

  // Optional operations; a stream without them fails them.
  virtual const void* GetReadData(size_t* data_len) { return nullptr; }
  virtual void ConsumeReadData(size_t used) {}
  virtual void* GetWriteBuffer(size_t* buf_len) { return nullptr; }
  virtual void ConsumeWriteBuffer(size_t used) {}
  virtual bool SetPosition(size_t position) { return false; }
  virtual bool GetPosition(size_t* position) const { return false; }
  virtual bool GetSize(size_t* size) const { return false; }
  virtual bool GetAvailable(size_t* size) const { return false; }
  virtual bool ReserveSize(size_t size) { return true; }
  virtual bool Flush() { return false; }

  // Writes until every byte is written or a write does not succeed; returns that result.
  StreamResult WriteAll(const void* data, size_t data_len, size_t* written, int* error);

  // Emits SignalEvent with the events and error later, on the thread's message loop.
  void PostEvent(Thread* thread, int events, int err);

  // The stream, its event bits and an error code.
  sigslot::signal3<StreamInterface*, int, int> SignalEvent;

 protected:
  StreamInterface() = default;

  // Delivers the posted events.
  void OnMessage(Message* msg) override;
};

}  // namespace talk_base
