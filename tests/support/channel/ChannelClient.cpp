/*
 * Builds command-channel traffic and carries it over loopback TCP. Frame wraps a body in a 6-byte
 * header, Request and Reply assemble XML bodies from Argument and Return elements, and Client
 * sends and receives on one connection. Exchange strings these together for a one-shot request.
 * WaitForServiceQueues polls the kernel's /proc/net/tcp table for the service's end of a
 * connection, so a test can tell when the service has read a request or is stuck writing one.
 */
#include "ChannelClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {
namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Replaces the characters that could end or break a double-quoted attribute; the apostrophe is
// left as is, since every attribute built in this file uses double quotes.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ValueElement(const char* element, const std::string& name, const std::string& type,
                         const std::string& value) {
  return std::string("<") + element + " Name=\"" + Escape(name) + "\" Type=\"" + type +
         "\" Value=\"" + Escape(value) + "\"/>";
}

}  // namespace

// Each field goes out high byte first: Frame(2, "abc") gives 00 02 00 00 00 03 and then abc. The
// body length is cast to 16 bits, so bodies of up to 65535 bytes are framed as they are.
std::string Frame(uint16_t type, const std::string& body, uint16_t second) {
  std::string frame;
  for (uint16_t field : {type, second, static_cast<uint16_t>(body.size())}) {
    frame += static_cast<char>(field >> 8);
    frame += static_cast<char>(field & 0xFF);
  }
  return frame + body;
}

// With no arguments the command closes itself: Request("TestUVC") gives <QvMsg
// version="1.0"><Command Name="TestUVC" Return="true"/></QvMsg>. The name is escaped, but
// arguments go in as given, since they are already element text.
std::string Request(const std::string& name, const std::string& arguments, bool replyWanted) {
  std::string command = "<Command Name=\"" + Escape(name) + "\"" +
                        (replyWanted ? " Return=\"true\"" : "");
  command += arguments.empty() ? "/>" : ">" + arguments + "</Command>";
  return "<QvMsg version=\"1.0\">" + command + "</QvMsg>";
}

std::string Argument(const std::string& name, const std::string& type, const std::string& value) {
  return ValueElement("Argument", name, type, value);
}

// Has the same shape as Request but never carries the Return attribute.
std::string Reply(const std::string& name, const std::string& returns) {
  std::string command = "<Command Name=\"" + Escape(name) + "\"";
  command += returns.empty() ? "/>" : ">" + returns + "</Command>";
  return "<QvMsg version=\"1.0\">" + command + "</QvMsg>";
}

std::string Return(const std::string& name, const std::string& type, const std::string& value) {
  return ValueElement("Return", name, type, value);
}

Client::Client(uint16_t port) : Client(port, 0) {}

// The receive buffer is set before connect because TCP fixes its window scaling in the handshake.
// On a failed socket or connect, fd_ ends as -1, which connected() reports.
Client::Client(uint16_t port, int receiveBuffer)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), closed_(false) {
  if (fd_ >= 0 && receiveBuffer > 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
  }
  sockaddr_in address = Loopback(port);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Client::~Client() {
  if (fd_ >= 0) ::close(fd_);
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed peer
// into an error return, where otherwise a SIGPIPE would end the test process.
bool Client::Send(const std::string& bytes) {
  size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return fd_ >= 0;
}

void Client::ShutdownSend() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// A linger of zero seconds makes close send a reset and discard unsent data, in place of the usual
// FIN.
void Client::Reset() {
  if (fd_ < 0) return;
  linger abort = {1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
  ::close(fd_);
  fd_ = -1;
}

// timeoutMs bounds each wait for data, not the whole call, so a peer that keeps sending keeps it
// going. closed_ is set only by end of stream or a reset; a timeout or other error leaves it
// false.
std::string Client::ReceiveUntilClosed(int timeoutMs) {
  std::string received;
  char buffer[4096];
  while (fd_ >= 0) {
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, timeoutMs) <= 0) break;
    ssize_t got = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (got > 0) {
      received.append(buffer, static_cast<size_t>(got));
      continue;
    }
    // A peer that closes with our unread bytes pending resets the connection.
    if (got == 0 || errno == ECONNRESET) closed_ = true;
    break;
  }
  return received;
}

bool Client::WaitUntilRead(int timeoutMs) const {
  return WaitForServiceQueues([](const std::string& queues) { return queues.substr(9) == "00000000"; }, timeoutMs);
}

bool Client::WaitUntilUnsent(int timeoutMs) const {
  return WaitForServiceQueues([](const std::string& queues) { return queues.substr(0, 8) != "00000000"; }, timeoutMs);
}

// /proc/net/tcp gives addresses as hex IP:port, so the command port 6621 appears as :19DD.
// Matching server, which ends in a space, against localAddress plus a space anchors the port at
// the end of that field. queues is tx_queue:rx_queue with 8 hex digits each, so a size above 9
// keeps substr(9) in range. The do-while reads the table at least once, even with timeoutMs 0.
bool Client::WaitForServiceQueues(bool (*test)(const std::string& queues), int timeoutMs) const {
  sockaddr_in local = {};
  socklen_t length = sizeof(local);
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  char remote[16];
  std::snprintf(remote, sizeof(remote), ":%04X", ntohs(local.sin_port));
  char server[16];
  std::snprintf(server, sizeof(server), ":%04X ", kCommandPort);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    // The server side's line: local port 6621, remote port ours.
    std::istringstream table(ReadFile("/proc/net/tcp"));
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string slot, localAddress, remoteAddress, state, queues;
      fields >> slot >> localAddress >> remoteAddress >> state >> queues;
      if ((localAddress + " ").find(server) != std::string::npos &&
          remoteAddress.size() >= 5 && remoteAddress.substr(remoteAddress.size() - 5) == remote &&
          queues.size() > 9 && test(queues)) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Uses EXPECT rather than ASSERT so that it can still return a value. After a failed connect, Send
// does nothing and the reply is empty.
std::string Exchange(const std::string& frame) {
  Client client;
  EXPECT_TRUE(client.connected()) << "nothing accepts on port " << kCommandPort;
  client.Send(frame);
  std::string reply = client.ReceiveUntilClosed();
  EXPECT_TRUE(client.closed()) << "the service kept the connection open";
  return reply;
}

bool Accepts(uint16_t port) {
  Client client(port);
  return client.connected();
}

// Binary mode returns the file's bytes unchanged.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace e2e
