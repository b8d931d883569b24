#pragma once
// A plain blocking TCP client on 127.0.0.1: the program on the other end of a command
// connection in the tests.
#include <cstddef>
#include <memory>
#include <string>

class LoopbackClient {
 public:
  // A port on 127.0.0.1 that nothing listens on right now.
  static int FreePort();

  // Connects at once; connected() tells whether it worked.
  explicit LoopbackClient(int port);
  // Opens the socket with a small receive buffer before it connects, so that a peer's sends
  // fill the connection quickly while this client does not read.
  LoopbackClient(int port, int receiveBuffer);
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool connected() const { return connected_; }
  bool Send(const std::string& bytes);
  // Reads until length bytes came, the peer closed or timeoutMs passed without data.
  std::string Receive(size_t length, int timeoutMs);
  // Everything the peer sends until it closes, or until timeoutMs pass without data.
  std::string ReceiveUntilClosed(int timeoutMs);
  // True when the peer closes within timeoutMs and sent nothing before.
  bool SeesClose(int timeoutMs);
  void Close();

 private:
  void Open(int port, int receiveBuffer);
  // Bytes received, 0 when the peer closed, -1 on time-out or error.
  long ReceiveSome(char* buffer, size_t length, int timeoutMs);

  int fd_;
  bool connected_;
};

// A listener on 127.0.0.1 that never accepts and whose queue holds one connection, made at
// once: the kernel drops the handshake of every further connection, which so never completes.
class StuckListener {
 public:
  StuckListener();
  ~StuckListener();
  StuckListener(const StuckListener&) = delete;
  StuckListener& operator=(const StuckListener&) = delete;

  int port() const { return port_; }
  bool full() const { return filler_ && filler_->connected(); }
  // Takes the queued connection, which makes room for the next handshake the kernel retries.
  void AcceptOne();

 private:
  int fd_;
  int port_;
  std::unique_ptr<LoopbackClient> filler_;
};
