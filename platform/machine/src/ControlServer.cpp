/*
 * Listens on an abstract channel of its own and hands each connection's decoded request to the
 * caller, who answers it with Reply. The name joins the process id and a random number. If socket,
 * bind or listen fails, fd_ is left at -1. Accept blocks until a connection arrives and keeps it
 * open on success; Reply writes the four-byte result and closes the connection.
 */
#include <machine/ControlServer.h>

#include "ControlChannelAddress.h"

#include <sys/time.h>
#include <unistd.h>

#include <random>

namespace machine {

ControlServer::ControlServer() {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  std::random_device random;
  name_ = "halvetor-scm/" + std::to_string(::getpid()) + "/" + std::to_string(random());
  sockaddr_un address;
  socklen_t length = ChannelAddress(name_, &address);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 16) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

ControlServer::~ControlServer() {
  if (fd_ >= 0) ::close(fd_);
}

bool ControlServer::Accept(ControlRequest* request, int* connection) const {
  int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return false;
  timeval limit{5, 0};  // a client that stalls must not hold up the dispatcher
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // A malformed or stalled request closes the connection, and the caller gets no descriptor.
  if (!ControlRequest::ReadFrom(client, request)) {
    ::close(client);
    return false;
  }
  *connection = client;
  return true;
}

void ControlServer::Reply(int connection, uint32_t result) {
  std::string answer;
  ControlRequest::PutU32(answer, result);
  // A failed write is ignored; the connection is closed either way.
  ControlRequest::WriteAll(connection, answer.data(), answer.size());
  ::close(connection);
}

}  // namespace machine
