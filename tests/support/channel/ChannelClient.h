#pragma once
// A client of the service's command channel: frames, request and reply bodies, and a blocking
// TCP client on 127.0.0.1. It needs no simulated machine, so it serves against any service.
#include <cstdint>
#include <string>

namespace e2e {

constexpr uint16_t kCommandPort = 6621;

// A frame: type, the second field, the body length (all 16-bit big-endian), then the body.
std::string Frame(uint16_t type, const std::string& body, uint16_t second = 0);
// A request body; arguments are Argument elements as text.
std::string Request(const std::string& name, const std::string& arguments = "",
                    bool replyWanted = true);
std::string Argument(const std::string& name, const std::string& type, const std::string& value);
// A reply body as the service writes it; returns are Return elements as text.
std::string Reply(const std::string& name, const std::string& returns = "");
std::string Return(const std::string& name, const std::string& type, const std::string& value);

// A blocking TCP client on 127.0.0.1.
class Client {
 public:
  explicit Client(uint16_t port = kCommandPort);
  // With the receive buffer set before the connect (a client that hardly takes a reply).
  Client(uint16_t port, int receiveBuffer);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(const std::string& bytes);
  // Ends this side's sending (the peer reads the end of the stream); receiving goes on.
  void ShutdownSend();
  // Closes with a reset in place of the orderly end.
  void Reset();
  // Everything until the peer closes, or what came before timeoutMs passed without data.
  std::string ReceiveUntilClosed(int timeoutMs = 30000);
  // True when the peer closed within timeoutMs.
  bool closed() const { return closed_; }
  // Waits until the service side has read everything sent so far: it then serves this
  // connection.
  bool WaitUntilRead(int timeoutMs = 20000) const;
  // Waits until the service side has sent bytes that this side has not yet acknowledged: it
  // is then writing to a client that does not read.
  bool WaitUntilUnsent(int timeoutMs = 20000) const;

 private:
  // Waits until the service side's line of /proc/net/tcp has queues ("tx:rx", hex) for
  // which the test holds.
  bool WaitForServiceQueues(bool (*test)(const std::string& queues), int timeoutMs) const;
  int fd_;
  bool closed_;
};

// One request on a connection of its own: what the service sent back before it closed.
std::string Exchange(const std::string& frame);

// Whether a connection to the port is accepted.
bool Accepts(uint16_t port);

// Text that the file holds, empty when it does not exist.
std::string ReadFile(const std::string& path);

}  // namespace e2e
