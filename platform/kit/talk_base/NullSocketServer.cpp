/*
 * Waits only on an event that WakeUp sets; sockets are never created, and Wait returns true even
 * on time-out.
 */
#include <talk_base/NullSocketServer.h>

namespace talk_base {

NullSocketServer::NullSocketServer() : event_(false, false) {}

Socket* NullSocketServer::CreateSocket(int type) { return nullptr; }

AsyncSocket* NullSocketServer::CreateAsyncSocket(int type) { return nullptr; }

bool NullSocketServer::Wait(int cms, bool process_io) {
  event_.Wait(cms);
  return true;
}

void NullSocketServer::WakeUp() { event_.Set(); }

}  // namespace talk_base
