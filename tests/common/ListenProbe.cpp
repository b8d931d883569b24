/*
 * Test helpers for the host's TCP listeners. Find asks the kernel's socket-diagnostics netlink
 * interface for a dump of IPv4 TCP sockets in listening state, then keeps those on the given port
 * with their address and backlog. ConnectFromOtherAddress connects to a port through the machine's
 * first non-loopback IPv4 address and reports the outcome. Each call opens and closes its own
 * socket.
 */
#include "ListenProbe.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

const int kTcpListenState = 10;

std::string Dotted(uint32_t networkOrder) {
  in_addr address = {};
  address.s_addr = networkOrder;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof(text));
  return text;
}

// Reads the dump answer; false when it ends in an error or breaks off.
bool ReadDump(int fd, int port, std::vector<ListenProbe::Listener>* found) {
  while (true) {
    alignas(nlmsghdr) char buffer[16384];
    ssize_t length = ::recv(fd, buffer, sizeof(buffer), 0);
    // A receive error or end of stream means the dump ended without NLMSG_DONE, so the result
    // counts as incomplete.
    if (length <= 0) {
      return false;
    }
    // One receive can carry several messages, which NLMSG_OK and NLMSG_NEXT walk within length.
    // The outer loop keeps receiving until NLMSG_DONE or an error arrives.
    for (nlmsghdr* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, length);
         message = NLMSG_NEXT(message, length)) {
      if (message->nlmsg_type == NLMSG_DONE) {
        return true;
      }
      if (message->nlmsg_type == NLMSG_ERROR) {
        return false;
      }
      const inet_diag_msg* entry = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
      // The port is compared in host order. idiag_src[0] holds the IPv4 address in network order,
      // which is the order Dotted expects.
      if (ntohs(entry->id.idiag_sport) == port) {
        // For a listening socket the kernel reports its backlog as the send queue.
        found->push_back(ListenProbe::Listener{Dotted(entry->id.idiag_src[0]), entry->idiag_wqueue});
      }
    }
  }
}

}  // namespace

bool ListenProbe::Find(int port, std::vector<Listener>* found) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM, NETLINK_SOCK_DIAG);
  if (fd < 0) {
    return false;
  }
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query = {};
  query.header.nlmsg_len = sizeof(query);
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  query.request.sdiag_family = AF_INET;
  query.request.sdiag_protocol = IPPROTO_TCP;
  // Only the bit for kTcpListenState is set in the mask, so the kernel returns only sockets in
  // that state.
  query.request.idiag_states = 1u << kTcpListenState;
  // Thanks to short-circuiting, the dump is read only after the whole request was sent. The socket
  // is closed either way.
  const bool answered = ::send(fd, &query, sizeof(query), 0) ==
                            static_cast<ssize_t>(sizeof(query)) &&
                        ReadDump(fd, port, found);
  ::close(fd);
  return answered;
}

int ListenProbe::ConnectFromOtherAddress(int port) {
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) {
    return -1;
  }
  uint32_t other = 0;
  // The loop stops at the first IPv4 address whose top byte is not 127, so any loopback address is
  // skipped.
  for (ifaddrs* i = interfaces; i && !other; i = i->ifa_next) {
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
      const uint32_t ip = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
      if ((ntohl(ip) >> 24) != 127) {
        other = ip;
      }
    }
  }
  ::freeifaddrs(interfaces);
  // -1 means the interfaces could not be read or no non-loopback IPv4 address exists.
  if (!other) {
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = other;
  const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  // errno is captured before close, which could overwrite it. The result is 0 on success or the
  // connect error.
  const int error = result == 0 ? 0 : errno;
  ::close(fd);
  return error;
}
