/*
 * Delivers one control request to the listener on a named channel and waits for its four-byte
 * answer. Send connects a stream socket to the abstract-namespace name and writes the frame from
 * ControlRequest::Encode. It then polls for the answer until a deadline that is counted from after
 * the write. A failed connect or write, or the peer closing early, gives kNoListener; an expired
 * deadline gives kTimedOut.
 */
#include <machine/ControlClient.h>

#include "ControlChannelAddress.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace machine {

ControlClient::Outcome ControlClient::Send(const std::string& channel, const ControlRequest& request,
                                           uint32_t timeoutMs, uint32_t* handlerResult) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoListener;
  sockaddr_un address;
  socklen_t length = ChannelAddress(channel, &address);
  // An empty name is refused here, even though ChannelAddress still builds an address for it.
  if (channel.empty() || ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return kNoListener;
  }
  std::string frame = request.Encode();
  if (!ControlRequest::WriteAll(fd, frame.data(), frame.size())) {
    ::close(fd);
    return kNoListener;
  }
  // The handler runs while we wait; its answer is four bytes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t answer[4];
  size_t got = 0;
  while (got < sizeof answer) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // The remaining time is truncated to milliseconds, so less than 1 ms left counts as expired; a
    // timeoutMs of 0 times out right after the write.
    if (left <= 0) {
      ::close(fd);
      return kTimedOut;
    }
    pollfd wait{fd, POLLIN, 0};
    int ready = ::poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = ::recv(fd, answer + got, sizeof answer - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return kNoListener;  // the dispatcher went away mid-control
    }
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // handlerResult may be null when the caller needs only the outcome.
  if (handlerResult) *handlerResult = ControlRequest::GetU32(answer);
  return kDelivered;
}

}  // namespace machine
