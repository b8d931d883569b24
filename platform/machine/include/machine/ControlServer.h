#pragma once
// The dispatcher's end of the control channel: a listening socket in the abstract socket
// namespace, named after the process, which the dispatcher polls on its own thread.
#include <machine/ControlRequest.h>

#include <string>

namespace machine {

class ControlServer {
 public:
  ControlServer();
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  bool Listening() const { return fd_ >= 0; }
  const std::string& Name() const { return name_; }
  int Fd() const { return fd_; }
  // Accepts one connection and reads its request; false (and nothing to answer) when the
  // client sent no complete request within a few seconds.
  bool Accept(ControlRequest* request, int* connection) const;
  // Answers with the handler's result and closes the connection.
  static void Reply(int connection, uint32_t result);

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace machine
