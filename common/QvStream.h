#pragma once
// One command connection as a byte stream: blocking reads and writes that wait with
// time-outs, a reference count, and a hold-on mode in which incoming data is thrown away.
//
// Lengths are int32 byte counts. A time-out is a pair (seconds, microseconds) of which only
// the seconds are waited on, for each wait: below 0 no limit, (0, 0) the stream's default.
// The count and error out-parameters may be null.
#include <sigslot/sigslot.h>
#include <talk_base/StreamInterface.h>

#include <cstddef>
#include <cstdint>
#include <string>

class QvStream : public talk_base::StreamInterface,
                 public sigslot::has_slots<sigslot::single_threaded> {
 public:
  QvStream();
  ~QvStream() override;

  // Every stream says these for itself.
  talk_base::StreamState GetState() const override = 0;
  talk_base::StreamResult Read(void* buffer, size_t length, size_t* read, int* error) override = 0;
  talk_base::StreamResult Write(const void* data, size_t length, size_t* written,
                                int* error) override = 0;
  void Close() override = 0;

  virtual int32_t GetRefCount() const;
  // Returns the new count.
  virtual int32_t AddRef();
  // Deletes the stream when the count reaches 0.
  virtual void Release();

  // Reads exactly length bytes unless it stops early; the count is what arrived.
  virtual talk_base::StreamResult SyncRead(void* buffer, int32_t length, size_t* read, int* error,
                                           int32_t seconds, int32_t microseconds) = 0;
  // Writes all bytes unless it stops early; the count is what was sent.
  virtual talk_base::StreamResult SyncWrite(const void* data, int32_t length, size_t* written,
                                            int* error, int32_t seconds,
                                            int32_t microseconds) = 0;
  virtual void SetTimeout(int32_t seconds);
  // SyncRead passes until all arrived; gives up after retryLimit empty passes in a row.
  virtual talk_base::StreamResult SyncReadAll(void* buffer, int32_t length, size_t* read,
                                              int* error, int32_t retryLimit, int32_t seconds,
                                              int32_t microseconds) = 0;
  // SyncWrite passes until all is written, an error, hold-on or a break.
  virtual talk_base::StreamResult SyncWriteAll(const void* data, int32_t length, size_t* written,
                                               int* error) = 0;
  virtual bool HoldOn();
  virtual void Continue();
  virtual void BreakWait();

  virtual void SetAttributes(uint8_t first, uint8_t second);
  virtual void GetAttributes(uint8_t* first, uint8_t* second) const;
  virtual void SetAddress(const std::string& address);
  virtual std::string GetAddress() const;

  // Bounds all blocking operations from now on together to milliseconds from now: once the
  // time is up they end as on a time-out. 0 or less lifts the bound. Without it, each wait of
  // a trickling peer starts its time-out anew.
  virtual void SetDeadline(int32_t milliseconds);

 protected:
  // The value of the last SetTimeout; a stream decides which waits it governs.
  int32_t timeout_;

 private:
  int32_t refCount_;
  uint8_t attributes_[2];
  std::string address_;
};
