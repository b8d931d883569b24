/*
 * Makes a QvSocket non-blocking and registers it with a manager, which hands it ready flags
 * through BeforeEvent and HandleEvent. HandleEvent clears each delivered flag from wanted_events_
 * and raises the matching signal, but a peer close is only recorded, and DeliverPendingClose
 * raises it later. A serial number set by Create and reset by Close lets HandleEvent stop once a
 * handler closes the socket.
 */
#include "common/QvAsyncSocket.h"

#include "common/QvSocketManager.h"

#include <talk_base/Logging.h>
#include <winsock2.h>

#include <atomic>

namespace {

// Serial numbers of sockets made by Create; 0 is never handed out.
std::atomic<int> g_lastSerial{0};

int NextSerial() {
  int serial;
  do {
    serial = ++g_lastSerial;
  } while (serial == 0);
  return serial;
}

}  // namespace

QvAsyncSocket::QvAsyncSocket(QvSocketManager* manager)
    : QvSocket(manager, INVALID_SOCKET), serial_(0), close_pending_(false), close_error_(0) {}

QvAsyncSocket::QvAsyncSocket(SOCKET s, QvSocketManager* manager, int type)
    : QvSocket(manager, s, type), serial_(0), close_pending_(false), close_error_(0) {}

QvAsyncSocket::~QvAsyncSocket() { QvAsyncSocket::Close(); }

bool QvAsyncSocket::Initialize() {
  ASSERT(s_ != INVALID_SOCKET);
  u_long argp = 1;
  // FIONBIO with 1 makes later calls fail with WSAEWOULDBLOCK instead of blocking.
  ioctlsocket(s_, FIONBIO, &argp);
  manager_->Add(this);
  return true;
}

bool QvAsyncSocket::Create(int type) {
  if (!QvSocket::Create(type)) return false;
  if (!Initialize()) return false;
  serial_ = NextSerial();
  return true;
}

int QvAsyncSocket::Close() {
  // Already closed: there is nothing to unregister, so a second Close, such as the destructor's,
  // returns at once.
  if (s_ == INVALID_SOCKET) return 0;
  // Leaving the manager first waits for a pass that another thread is running.
  manager_->Remove(this);
  serial_ = 0;
  close_pending_ = false;
  return QvSocket::Close();
}

uint32_t QvAsyncSocket::GetWantedEvents() { return wanted_events_; }

void QvAsyncSocket::BeforeEvent(uint32_t ff) {
  if (ff & talk_base::DE_CONNECT) conn_state_ = CS_CONNECTED;
}

void QvAsyncSocket::HandleEvent(uint32_t ff, int err) {
  // A handler that closes the socket changes the serial, which drops the remaining flags.
  const int serial = serial_;
  if (ff & talk_base::DE_READ) {
    wanted_events_ &= ~talk_base::DE_READ;
    SignalReadEvent(this);
  }
  if ((ff & talk_base::DE_WRITE) && serial == serial_) {
    wanted_events_ &= ~talk_base::DE_WRITE;
    SignalWriteEvent(this);
  }
  if ((ff & talk_base::DE_CONNECT) && serial == serial_) {
    if (ff != talk_base::DE_CONNECT) LOG(LS_VERBOSE) << "Signalled with DE_CONNECT: " << ff;
    wanted_events_ &= ~talk_base::DE_CONNECT;
    SignalConnectEvent(this);
  }
  if ((ff & talk_base::DE_ACCEPT) && serial == serial_) {
    wanted_events_ &= ~talk_base::DE_ACCEPT;
    // An accept is reported through the read signal.
    SignalReadEvent(this);
  }
  if ((ff & talk_base::DE_CLOSE) && serial == serial_) {
    // Delivered by DeliverPendingClose in a later pass, once no data is left to read.
    close_pending_ = true;
    close_error_ = err;
  }
}

WSAEVENT QvAsyncSocket::GetWaitEvent() { return WSA_INVALID_EVENT; }

SOCKET QvAsyncSocket::GetSocketHandle() { return s_; }

bool QvAsyncSocket::DeliverPendingClose() {
  if (!close_pending_) return false;
  char byte;
  // While data is still queued the close stays pending so the reader drains it first; a peek that
  // returns 0 or an error lets the close through.
  if (::recv(s_, &byte, 1, MSG_PEEK) > 0) return false;
  conn_state_ = CS_CLOSED;
  close_pending_ = false;
  SignalCloseEvent(this, close_error_);
  return true;
}

void QvAsyncSocket::MoveToManager(QvSocketManager* manager) {
  manager_->Remove(this);
  manager_ = manager;
  manager_->Add(this);
}
