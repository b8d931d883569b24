#pragma once
// A stream over one connected TCP socket of the socket layer, which it owns. Its blocking
// operations wait on the socket's own events, not on a message loop, so they can run inside
// a socket signal handler.
//
// The stream has no lock: its operations and its socket's signals run on one thread.
// BreakWait, Close and HoldOn may come from another thread to end a wait in progress.
#include "common/QvStream.h"

#include <talk_base/AsyncSocket.h>
#include <talk_base/SocketAddress.h>

#include <atomic>
#include <memory>

class QvSocket;

class QvLanStream : public QvStream {
 public:
  // Takes ownership of socket, whose options the caller has set.
  explicit QvLanStream(talk_base::AsyncSocket* socket);
  ~QvLanStream() override;

  // Deletes the socket held before and takes socket (may be null).
  void Attach(talk_base::AsyncSocket* socket);
  // Gives the socket up; the stream holds none afterwards.
  talk_base::AsyncSocket* Detach();
  talk_base::AsyncSocket* GetSocket() { return socket_; }

  // SR_SUCCESS when connected (or still connecting after a break), SR_BLOCK on time-out,
  // SR_ERROR with the error on failure.
  talk_base::StreamResult Connect(const talk_base::SocketAddress& address, int* error,
                                  int32_t seconds, int32_t microseconds);
  // Sends at most half of bytes at a time; 0 or less lifts the limit.
  void SetWriteChunkLimit(int32_t bytes);

  talk_base::StreamState GetState() const override;
  // One receive without waiting.
  talk_base::StreamResult Read(void* buffer, size_t length, size_t* read, int* error) override;
  // SyncWrite with the default write time-out.
  talk_base::StreamResult Write(const void* data, size_t length, size_t* written,
                                int* error) override;
  // Marks the stream closed and ends a wait in progress; the socket stays open until the
  // stream is deleted.
  void Close() override;

  talk_base::StreamResult SyncRead(void* buffer, int32_t length, size_t* read, int* error,
                                   int32_t seconds, int32_t microseconds) override;
  talk_base::StreamResult SyncWrite(const void* data, int32_t length, size_t* written, int* error,
                                    int32_t seconds, int32_t microseconds) override;
  // Sets the read and the write time-out.
  void SetTimeout(int32_t seconds) override;
  talk_base::StreamResult SyncReadAll(void* buffer, int32_t length, size_t* read, int* error,
                                      int32_t retryLimit, int32_t seconds,
                                      int32_t microseconds) override;
  talk_base::StreamResult SyncWriteAll(const void* data, int32_t length, size_t* written,
                                       int* error) override;
  // Throws incoming data away and makes every Sync operation block until Continue.
  bool HoldOn() override;
  // Ends hold-on and drops whatever the socket still holds, held or not.
  void Continue() override;
  void BreakWait() override;
  void SetDeadline(int32_t milliseconds) override;

 private:
  QvSocket* Layer() const;
  int LastError() const;
  bool Refuses(int32_t length, size_t* count, int* error) const;
  int TimeoutSeconds(int32_t seconds, int32_t microseconds, int32_t fallback) const;
  // The milliseconds one wait of seconds may last, cut to what the deadline leaves.
  int WaitMs(int seconds) const;
  bool DeadlinePassed() const;
  bool ReadAgain(int seconds, int* retries, int* error, talk_base::StreamResult* result);
  bool WaitToRead(int seconds, int* error, talk_base::StreamResult* result);
  static bool EndRead(talk_base::StreamResult outcome, int code, int* error,
                      talk_base::StreamResult* result);
  bool WriteAgain(int seconds, int* retries, int* error, talk_base::StreamResult* result,
                  size_t sent);
  bool WaitToWrite(int seconds, int* error, talk_base::StreamResult* result, size_t sent);

  void OnReadEvent(talk_base::AsyncSocket* socket);
  void OnWriteEvent(talk_base::AsyncSocket* socket);
  void OnConnectEvent(talk_base::AsyncSocket* socket);
  void OnCloseEvent(talk_base::AsyncSocket* socket, int error);
  void HoldOnStreamEvent(talk_base::StreamInterface* stream, int events, int error);

  talk_base::AsyncSocket* socket_;
  int32_t connectTimeout_;
  int32_t readTimeout_;
  int32_t writeTimeout_;
  std::atomic<bool> held_;
  std::unique_ptr<char[]> dropBuffer_;
  std::atomic<bool> closed_;
  int32_t writeChunkLimit_;
  uint32_t streamType_;
  // GetTickCount64 time at which blocking operations end; 0 for none.
  uint64_t deadline_;
};
