/*
 * Implements the loopback test client and a listener whose accept queue is already full, both over
 * plain POSIX sockets. LoopbackClient opens and connects its socket in the constructor and records
 * the outcome in connected_. Every read goes through ReceiveSome, which polls for at most
 * timeoutMs and then calls recv once; Receive, ReceiveUntilClosed and SeesClose are loops or
 * single calls over it. StuckListener binds an ephemeral loopback port with a backlog of 0 and
 * then connects its own filler client, which takes the only queue slot until AcceptOne frees it.
 */
#include "LoopbackClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

// Binds port 0, reads back the port the kernel chose and closes the socket again, so nothing holds
// the port once this returns. If socket, bind or getsockname fails, port stays 0.
int LoopbackClient::FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof(address);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

LoopbackClient::LoopbackClient(int port) : fd_(-1), connected_(false) { Open(port, 0); }

LoopbackClient::LoopbackClient(int port, int receiveBuffer) : fd_(-1), connected_(false) {
  Open(port, receiveBuffer);
}

LoopbackClient::~LoopbackClient() { Close(); }

// If socket() fails, fd_ stays -1 and connected_ stays false.
void LoopbackClient::Open(int port, int receiveBuffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) {
    return;
  }
  // The buffer is set before connect so that the size is already in place when the connection is
  // made.
  if (receiveBuffer > 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
  }
  sockaddr_in address = Loopback(port);
  connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

bool LoopbackClient::Send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE, which
    // would end the test process.
    const ssize_t count = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    // A return of 0, or an error other than EINTR, ends the loop as a failure; bytes sent before
    // stay sent.
    if (count <= 0) {
      return false;
    }
    sent += static_cast<size_t>(count);
  }
  return true;
}

long LoopbackClient::ReceiveSome(char* buffer, size_t length, int timeoutMs) {
  pollfd watched = {fd_, POLLIN, 0};
  int ready = 0;
  // poll is retried after a signal interruption, so a signal is not counted as a time-out.
  do {
    ready = ::poll(&watched, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  // A time-out (0) and a poll error (negative) both come back as -1.
  if (ready <= 0) {
    return -1;
  }
  // recv returns 0 when the peer has closed, and that 0 is passed through to the caller.
  const ssize_t count = ::recv(fd_, buffer, length, 0);
  return count < 0 ? -1 : static_cast<long>(count);
}

std::string LoopbackClient::Receive(size_t length, int timeoutMs) {
  std::string received;
  char buffer[4096];
  while (received.size() < length) {
    // Each read asks for at most the buffer size. Example: length 10000 reads up to 4096, then
    // 4096, then 1808.
    const size_t wanted = std::min(sizeof(buffer), length - received.size());
    const long count = ReceiveSome(buffer, wanted, timeoutMs);
    // A close, time-out or error ends the loop, and the bytes gathered so far are returned, which
    // can be fewer than length.
    if (count <= 0) {
      break;
    }
    received.append(buffer, static_cast<size_t>(count));
  }
  return received;
}

std::string LoopbackClient::ReceiveUntilClosed(int timeoutMs) {
  std::string received;
  char buffer[65536];
  long count = 0;
  // Each call waits up to timeoutMs again, so a peer that keeps sending keeps this loop going with
  // no overall limit.
  while ((count = ReceiveSome(buffer, sizeof(buffer), timeoutMs)) > 0) {
    received.append(buffer, static_cast<size_t>(count));
  }
  return received;
}

bool LoopbackClient::SeesClose(int timeoutMs) {
  char byte = 0;
  // Only a recv of 0 counts. One byte of data gives 1 and a time-out gives -1, and both return
  // false.
  return ReceiveSome(&byte, 1, timeoutMs) == 0;
}

// Calling Close again, or from the destructor after an explicit Close, finds fd_ already at -1.
void LoopbackClient::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  connected_ = false;
}

StuckListener::StuckListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)), port_(0) {
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof(address);
  // A backlog of 0 lets the queue hold the single connection that the filler makes below. If any
  // step fails, port_ stays 0 and no filler is created.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd_, 0) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  // The filler's connection occupies the queue. full() reports whether that connect worked.
  filler_.reset(new LoopbackClient(port_));
}

StuckListener::~StuckListener() {
  // The filler is closed before the listening socket.
  filler_.reset();
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void StuckListener::AcceptOne() {
  // Blocks until a connection is queued. The accepted socket is closed at once, which frees the
  // slot.
  const int accepted = ::accept(fd_, nullptr, nullptr);
  if (accepted >= 0) {
    ::close(accepted);
  }
}
