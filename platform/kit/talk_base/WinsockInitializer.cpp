/*
 * Starts Winsock 2.2 on construction and cleans it up on destruction.
 */
#include <talk_base/WinsockInitializer.h>

#include <winsock2.h>

namespace talk_base {

WinsockInitializer::WinsockInitializer() {
  WSADATA data;
  err_ = WSAStartup(MAKEWORD(2, 2), &data);
}

WinsockInitializer::~WinsockInitializer() {
  // A failed WSAStartup needs no matching WSACleanup.
  if (err_ == 0) WSACleanup();
}

}  // namespace talk_base
