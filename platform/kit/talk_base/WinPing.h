#pragma once
// ICMP echo requests for probing a path: one echo with a chosen size, TTL and fragmenting.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>

namespace talk_base {

class WinPing {
 public:
  enum PingResult { PING_FAIL, PING_INVALID_PARAMS, PING_TOO_LARGE, PING_TIMEOUT, PING_SUCCESS };

  WinPing();
  ~WinPing();
  WinPing(const WinPing&) = delete;
  WinPing& operator=(const WinPing&) = delete;

  // Whether the echo facility could be opened.
  bool IsValid() const { return valid_; }

  // Sends one echo of data_size bytes to ip (host byte order). A reply of any kind is
  // PING_SUCCESS; a packet that needs fragmenting while that is not allowed is PING_TOO_LARGE.
  PingResult Ping(uint32_t ip, uint32_t data_size, uint32_t timeout_millis, uint8_t ttl,
                  bool allow_fragments);

 private:
  HANDLE hping_;
  bool valid_;
};

}  // namespace talk_base
