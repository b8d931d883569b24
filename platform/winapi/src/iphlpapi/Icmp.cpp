// ICMP echo over an unprivileged ICMP datagram socket, or a raw one where that is allowed.
#include <icmpapi.h>

#include "shared/KernelObject.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
// After the socket headers, which define what it uses.
#include <linux/errqueue.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace winapi {
namespace {

// The ICMP echo header is 8 bytes: type, code, checksum, identifier and sequence. Payloads and
// quoted requests start after it.
constexpr int kIcmpHeaderSize = 8;

// Handle object for one ICMP socket. It owns fd_ and closes it in its destructor. raw_ selects the
// reader Echo uses, and lock_ serialises IcmpSendEcho calls on the same handle.
class IcmpObject : public KernelObject {
 public:
  IcmpObject(int fd, bool raw) : fd_(fd), raw_(raw) {}
  ~IcmpObject() override { ::close(fd_); }

  int fd() const { return fd_; }
  bool raw() const { return raw_; }
  std::mutex& lock() { return lock_; }
  // Pre-increment, so the first echo on a handle carries sequence 1. After 65535 the value wraps
  // to 0.
  uint16_t NextSequence() { return ++sequence_; }

 private:
  const int fd_;
  const bool raw_;  // a raw socket sees every ICMP message and the IP header
  std::mutex lock_;
  uint16_t sequence_ = 0;
};

// Internet checksum: sums big-endian 16-bit words, pads an odd last byte with zero, folds the
// carries back in and inverts. For the bytes 08 00 00 00 00 01 the sum is 0x0801 and the result
// 0xF7FE. htons restores network order so the value can be copied raw into the packet.
uint16_t Checksum(const unsigned char* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) sum += (data[i] << 8) | data[i + 1];
  if (length & 1) sum += data[length - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return htons(static_cast<uint16_t>(~sum));
}

// Maps an ICMP error's type and code to an IP status. Unreachable codes other than network,
// protocol, port and fragmentation-needed all count as host unreachable, and unknown types as a
// general failure.
ULONG StatusOfIcmpError(int type, int code) {
  switch (type) {
    case ICMP_DEST_UNREACH:
      switch (code) {
        case ICMP_NET_UNREACH:
          return IP_DEST_NET_UNREACHABLE;
        case ICMP_PROT_UNREACH:
          return IP_DEST_PROT_UNREACHABLE;
        case ICMP_PORT_UNREACH:
          return IP_DEST_PORT_UNREACHABLE;
        case ICMP_FRAG_NEEDED:
          return IP_PACKET_TOO_BIG;
        default:
          return IP_DEST_HOST_UNREACHABLE;
      }
    case ICMP_TIME_EXCEEDED:
      // Only the reassembly-timeout code maps to the reassembly status; any other time-exceeded
      // code counts as TTL expiry in transit.
      return code == ICMP_EXC_FRAGTIME ? IP_TTL_EXPIRED_REASSEM : IP_TTL_EXPIRED_TRANSIT;
    case ICMP_PARAMETERPROB:
      return IP_PARAM_PROBLEM;
    case ICMP_SOURCE_QUENCH:
      return IP_SOURCE_QUENCH;
    default:
      return IP_GENERAL_FAILURE;
  }
}

// Holds what one answer told: whether it came, its status, the answering address, the TTL (set
// only from a raw socket's IP header) and the echoed payload.
struct Outcome {
  bool answered = false;
  ULONG status = IP_SUCCESS;
  uint32_t from = 0;  // network byte order
  UCHAR ttl = 0;
  std::vector<unsigned char> data;
};

// One message from a raw socket: an echo reply to our request, or an error about it.
bool ReadRawAnswer(int fd, uint16_t id, uint16_t sequence, Outcome* outcome) {
  unsigned char packet[65536];
  sockaddr_in source = {};
  socklen_t length = sizeof(source);
  // A failed read also takes a pending socket error, so the next poll waits again.
  ssize_t size = recvfrom(fd, packet, sizeof(packet), MSG_DONTWAIT,
                          reinterpret_cast<sockaddr*>(&source), &length);
  // Shorter than a bare IP header, including a failed read returning -1: nothing to parse.
  if (size < static_cast<ssize_t>(sizeof(iphdr))) return false;
  const iphdr* ip = reinterpret_cast<const iphdr*>(packet);
  // ihl counts 32-bit words, so 5 gives 20 bytes; IP options make the header longer.
  size_t header = ip->ihl * 4u;
  if (static_cast<size_t>(size) < header + kIcmpHeaderSize) return false;
  const icmphdr* icmp = reinterpret_cast<const icmphdr*>(packet + header);
  if (icmp->type == ICMP_ECHOREPLY) {
    // A reply to another request or process is skipped, and the caller keeps waiting.
    if (ntohs(icmp->un.echo.id) != id || ntohs(icmp->un.echo.sequence) != sequence) return false;
    outcome->status = IP_SUCCESS;
    // The payload is everything after the ICMP header up to the received size.
    outcome->data.assign(packet + header + kIcmpHeaderSize, packet + size);
  } else if (icmp->type == ICMP_DEST_UNREACH || icmp->type == ICMP_TIME_EXCEEDED ||
             icmp->type == ICMP_PARAMETERPROB || icmp->type == ICMP_SOURCE_QUENCH) {
    // The error quotes our request: its IP header and the first 8 bytes of the echo.
    size_t quoted = header + kIcmpHeaderSize;
    // Each step checks the received size before reading further, so a truncated quote is dropped
    // rather than read past.
    if (static_cast<size_t>(size) < quoted + sizeof(iphdr)) return false;
    const iphdr* inner = reinterpret_cast<const iphdr*>(packet + quoted);
    size_t inner_header = inner->ihl * 4u;
    if (static_cast<size_t>(size) < quoted + inner_header + kIcmpHeaderSize) return false;
    const icmphdr* request = reinterpret_cast<const icmphdr*>(packet + quoted + inner_header);
    // Only an error quoting an echo with this call's id and sequence counts as the answer.
    if (request->type != ICMP_ECHO || ntohs(request->un.echo.id) != id ||
        ntohs(request->un.echo.sequence) != sequence)
      return false;
    outcome->status = StatusOfIcmpError(icmp->type, icmp->code);
  } else {
    return false;  // our own request seen on loopback, or someone else's traffic
  }
  outcome->answered = true;
  // For an error this is the sender of the error, such as a router, not the destination.
  outcome->from = source.sin_addr.s_addr;
  outcome->ttl = ip->ttl;
  return true;
}

// One message from an ICMP datagram socket: the kernel matched it to this socket already.
bool ReadDatagramAnswer(int fd, uint16_t sequence, Outcome* outcome) {
  unsigned char packet[65536];
  sockaddr_in source = {};
  socklen_t length = sizeof(source);
  ssize_t size = recvfrom(fd, packet, sizeof(packet), MSG_DONTWAIT,
                          reinterpret_cast<sockaddr*>(&source), &length);
  // A normal reply. A failed read (-1) or a message shorter than the header falls through to the
  // error queue.
  if (size >= kIcmpHeaderSize) {
    const icmphdr* icmp = reinterpret_cast<const icmphdr*>(packet);
    // Only the sequence tells this echo apart from earlier ones on the same socket.
    if (icmp->type != ICMP_ECHOREPLY || ntohs(icmp->un.echo.sequence) != sequence) return false;
    outcome->answered = true;
    outcome->status = IP_SUCCESS;
    outcome->from = source.sin_addr.s_addr;
    outcome->data.assign(packet + kIcmpHeaderSize, packet + size);
    return true;
  }
  // Errors about our requests wait in the error queue.
  unsigned char control[512];
  iovec piece = {packet, sizeof(packet)};
  msghdr message = {};
  message.msg_name = &source;
  message.msg_namelen = sizeof(source);
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  // A queued error is what made poll return: poll always reports POLLERR, even though only POLLIN
  // was asked for.
  if (recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return false;
  for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry != nullptr;
       entry = CMSG_NXTHDR(&message, entry)) {
    // Only the IP_RECVERR message carries a sock_extended_err; other control messages are skipped.
    if (entry->cmsg_level != IPPROTO_IP || entry->cmsg_type != IP_RECVERR) continue;
    sock_extended_err error;
    // Copied out because control data need not be aligned for the struct.
    std::memcpy(&error, CMSG_DATA(entry), sizeof(error));
    outcome->answered = true;
    if (error.ee_origin == SO_EE_ORIGIN_ICMP) {
      outcome->status = StatusOfIcmpError(error.ee_type, error.ee_code);
      sockaddr_in offender;
      // SO_EE_OFFENDER must point into the control buffer, where the offender address follows the
      // struct; the local copy has nothing after it.
      std::memcpy(&offender, SO_EE_OFFENDER(reinterpret_cast<sock_extended_err*>(CMSG_DATA(entry))),
                  sizeof(offender));
      outcome->from = offender.sin_addr.s_addr;
    } else {
      // A locally raised error, for example EMSGSIZE when don't-fragment meets a smaller path MTU.
      outcome->status = error.ee_errno == EMSGSIZE ? IP_PACKET_TOO_BIG : IP_GENERAL_FAILURE;
    }
    return true;
  }
  return false;
}

void ApplyOptions(const IcmpObject& icmp, const IP_OPTION_INFORMATION* options) {
  // Without options the defaults are TTL 128, TOS 0 and fragmentation allowed. All three are set
  // on every call, so one call's values never carry over to the next.
  int ttl = options != nullptr ? options->Ttl : 128;
  int tos = options != nullptr ? options->Tos : 0;
  int discover =
      options != nullptr && (options->Flags & IP_FLAG_DF) ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
  setsockopt(icmp.fd(), IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));
  setsockopt(icmp.fd(), IPPROTO_IP, IP_TOS, &tos, sizeof(tos));
  setsockopt(icmp.fd(), IPPROTO_IP, IP_MTU_DISCOVER, &discover, sizeof(discover));
}

// Maps the errno of a failed sendto to an IP status; unlisted errors become a general failure.
ULONG StatusOfSendError(int error_number) {
  switch (error_number) {
    case EMSGSIZE:
      return IP_PACKET_TOO_BIG;
    case ENETUNREACH:
      return IP_DEST_NET_UNREACHABLE;
    case EHOSTUNREACH:
      return IP_DEST_HOST_UNREACHABLE;
    case ENOBUFS:
    case ENOMEM:
      return IP_NO_RESOURCES;
    default:
      return IP_GENERAL_FAILURE;
  }
}

// Sends one echo and waits up to timeout ms for its answer; a status to report on failure.
ULONG Echo(IcmpObject& icmp, IPAddr destination, const void* data, WORD size, DWORD timeout,
           Outcome* outcome) {
  // One id counter is shared by the whole process, starting from the pid; each echo takes the next
  // value.
  static std::atomic<uint16_t> next_id{static_cast<uint16_t>(getpid())};
  uint16_t id = next_id++;
  uint16_t sequence = icmp.NextSequence();
  // Header plus payload, so a RequestSize of 32 gives a 40-byte packet.
  std::vector<unsigned char> request(kIcmpHeaderSize + size);
  icmphdr header = {};
  header.type = ICMP_ECHO;
  header.un.echo.id = htons(id);
  header.un.echo.sequence = htons(sequence);
  std::memcpy(request.data(), &header, kIcmpHeaderSize);
  if (size > 0) std::memcpy(request.data() + kIcmpHeaderSize, data, size);
  uint16_t checksum = Checksum(request.data(), request.size());
  // The checksum is computed while its field is still zero from the cleared header, then written
  // into bytes 2 and 3.
  std::memcpy(request.data() + 2, &checksum, 2);

  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = destination;
  if (sendto(icmp.fd(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
             sizeof(to)) < 0)
    return StatusOfSendError(errno);

  // The deadline is fixed once, so messages that are skipped do not extend the total wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready = {icmp.fd(), POLLIN, 0};
    // A remainder at or below zero polls once without waiting. A poll error counts as a timeout,
    // just like an empty poll.
    if (poll(&ready, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0) <= 0)
      return IP_REQ_TIMED_OUT;
    bool answered = icmp.raw() ? ReadRawAnswer(icmp.fd(), id, sequence, outcome)
                               : ReadDatagramAnswer(icmp.fd(), sequence, outcome);
    // Not this echo's answer: loop and wait out the rest of the time.
    if (answered) return IP_SUCCESS;
  }
}

}  // namespace
}  // namespace winapi

HANDLE WINAPI IcmpCreateFile() {
  bool raw = false;
  // An ICMP datagram socket is tried first because it needs no special privilege where the system
  // allows it. The raw fallback needs the privilege to open raw sockets.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = true;
  }
  if (fd < 0) {
    // errno here comes from the raw attempt. A permission error becomes ERROR_ACCESS_DENIED, and
    // anything else ERROR_NOT_SUPPORTED.
    SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  if (!raw) {
    int on = 1;
    // Routes ICMP errors about sent echoes into the error queue that ReadDatagramAnswer reads. Raw
    // sockets receive those errors as ordinary packets instead.
    setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof(on));
  }
  return winapi::InsertHandle(std::make_shared<winapi::IcmpObject>(fd, raw));
}

BOOL WINAPI IcmpCloseHandle(HANDLE IcmpHandle) {
  // Only ICMP handles are closed here; any other kind of handle fails with ERROR_INVALID_HANDLE.
  if (!winapi::LookupHandleAs<winapi::IcmpObject>(IcmpHandle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(IcmpHandle);
}

DWORD WINAPI IcmpSendEcho(HANDLE IcmpHandle, IPAddr DestinationAddress, LPVOID RequestData,
                          WORD RequestSize, PIP_OPTION_INFORMATION RequestOptions,
                          LPVOID ReplyBuffer, DWORD ReplySize, DWORD Timeout) {
  auto icmp = winapi::LookupHandleAs<winapi::IcmpObject>(IcmpHandle);
  if (!icmp) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // A null payload is allowed only together with a RequestSize of 0.
  if (ReplyBuffer == nullptr || (RequestData == nullptr && RequestSize > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Room for one reply with the echoed data and the 8 bytes of an ICMP error.
  if (ReplySize < sizeof(ICMP_ECHO_REPLY) + RequestSize + 8) {
    // Like every failure here, the reason goes to the last error and 0 is returned.
    SetLastError(IP_BUF_TOO_SMALL);
    return 0;
  }
  // Held across setting the options and the echo, so another thread's options cannot change the
  // socket between them.
  std::lock_guard<std::mutex> hold(icmp->lock());
  winapi::ApplyOptions(*icmp, RequestOptions);
  winapi::Outcome outcome;
  auto start = std::chrono::steady_clock::now();
  ULONG failure =
      winapi::Echo(*icmp, DestinationAddress, RequestData, RequestSize, Timeout, &outcome);
  // Timeouts and send errors leave no answer, and Echo's status becomes the last error. An ICMP
  // error is an answer and yields one reply carrying that status.
  if (!outcome.answered) {
    SetLastError(failure);
    return 0;
  }
  auto* reply = static_cast<ICMP_ECHO_REPLY*>(ReplyBuffer);
  std::memset(reply, 0, sizeof(*reply));
  unsigned char* data = static_cast<unsigned char*>(ReplyBuffer) + sizeof(ICMP_ECHO_REPLY);
  // The size check above leaves room for RequestSize + 8 bytes after the struct, so a normal echo
  // fits whole; a longer payload is cut to what fits.
  size_t copied = std::min<size_t>(outcome.data.size(), ReplySize - sizeof(ICMP_ECHO_REPLY));
  if (copied > 0) std::memcpy(data, outcome.data.data(), copied);
  reply->Address = outcome.from;
  reply->Status = outcome.status;
  // Measured from just before the send until now, in whole milliseconds.
  reply->RoundTripTime = static_cast<ULONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count());
  reply->DataSize = static_cast<USHORT>(copied);
  // Data points into the caller's buffer, directly after the struct.
  reply->Data = data;
  // Stays 0 on a datagram socket, which does not pass on the IP header.
  reply->Options.Ttl = outcome.ttl;
  return 1;
}
