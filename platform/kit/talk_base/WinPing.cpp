#include <talk_base/WinPing.h>

#include <iphlpapi.h>
#include <icmpapi.h>

#include <vector>

namespace talk_base {

namespace {

// The largest echo payload of an IPv4 packet.
const uint32_t kMaxDataSize = 65535 - 20 - 8;  // total length less the IP and ICMP headers
// Room after the reply records for the ICMP error message that may come back.
const size_t kReplyExtra = 8;

// IPAddr holds the address in network byte order: the first octet in the lowest byte.
IPAddr ToIPAddr(uint32_t ip) {
  const unsigned char octets[4] = {static_cast<unsigned char>(ip >> 24),
                                   static_cast<unsigned char>(ip >> 16),
                                   static_cast<unsigned char>(ip >> 8),
                                   static_cast<unsigned char>(ip)};
  IPAddr addr = 0;
  for (int i = 3; i >= 0; --i) addr = (addr << 8) | octets[i];
  return addr;
}

WinPing::PingResult ResultOfStatus(DWORD status) {
  if (status == IP_PACKET_TOO_BIG) return WinPing::PING_TOO_LARGE;
  if (status == IP_REQ_TIMED_OUT) return WinPing::PING_TIMEOUT;
  return WinPing::PING_SUCCESS;
}

}  // namespace

WinPing::WinPing() : hping_(IcmpCreateFile()), valid_(hping_ != INVALID_HANDLE_VALUE) {}

WinPing::~WinPing() {
  if (valid_) IcmpCloseHandle(hping_);
}

WinPing::PingResult WinPing::Ping(uint32_t ip, uint32_t data_size, uint32_t timeout_millis,
                                  uint8_t ttl, bool allow_fragments) {
  if (!valid_) return PING_FAIL;
  if (data_size > kMaxDataSize || ttl == 0) return PING_INVALID_PARAMS;

  std::vector<unsigned char> request(data_size, 0x5A);
  std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + data_size + kReplyExtra);
  IP_OPTION_INFORMATION options = {};
  options.Ttl = ttl;
  options.Flags = allow_fragments ? 0 : IP_FLAG_DF;

  const DWORD replies = IcmpSendEcho(hping_, ToIPAddr(ip), request.data(),
                                     static_cast<WORD>(data_size), &options, reply.data(),
                                     static_cast<DWORD>(reply.size()), timeout_millis);
  if (replies == 0) {
    const DWORD error = GetLastError();
    return error == IP_PACKET_TOO_BIG || error == IP_REQ_TIMED_OUT ? ResultOfStatus(error)
                                                                   : PING_FAIL;
  }
  return ResultOfStatus(reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data())->Status);
}

}  // namespace talk_base
