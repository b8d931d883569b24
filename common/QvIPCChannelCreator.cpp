#include "common/QvIPCChannelCreator.h"

#include "common/QvLanStream.h"
#include "common/QvSocketManager.h"

#include <talk_base/Logging.h>
#include <winsock2.h>

namespace {

const char kLoopback[] = "127.0.0.1";
// A fixed backlog, not SOMAXCONN.
const int kBacklog = 20;
// Nagle's algorithm stays on; 64 KiB buffers each way.
const int kAcceptedBufferSize = 0x10000;
// The client side asks for keep-alive every 60 s and 1 MiB buffers.
const int kClientKeepAliveSeconds = 60;
const int kClientBufferSize = 1048576;
// In seconds, as every stream time-out.
const int32_t kClientConnectSeconds = 2000;
const char kCreateChannelTag[] = "QvIPCChannelCreator::CreateChannel: ";

}  // namespace

std::atomic<QvIPCChannelCreator*> QvIPCChannelCreator::instance_{nullptr};

QvIPCChannelCreator::QvIPCChannelCreator(int port)
    : talk_base::Thread(nullptr),
      listenAddress_(kLoopback, port),
      listenSocket_(nullptr),
      port_(port) {
  set_socketserver(new QvSocketManager());
  SetName("QvIPCChannelCreator");
}

QvIPCChannelCreator::~QvIPCChannelCreator() {
  // The thread dispatches into the socket and into Run; both must outlive it.
  Stop();
  if (listenSocket_) {
    listenSocket_->SignalReadEvent.disconnect(this);
    delete listenSocket_;
    listenSocket_ = nullptr;
  }
  // A registered listener deleted by its owner must not stay reachable.
  QvIPCChannelCreator* self = this;
  instance_.compare_exchange_strong(self, nullptr);
}

bool QvIPCChannelCreator::Listen() {
  listenSocket_ = socketserver()->CreateAsyncSocket(SOCK_STREAM);
  if (listenSocket_) {
    if (listenSocket_->SetOption(talk_base::Socket::OPT_REUSEADDR, 1) == -1) {
      LOG(LS_ERROR) << "Set socket option - set OPT_REUSEADDR failed!!!";
    }
    if (listenSocket_->Bind(listenAddress_) != -1 && listenSocket_->Listen(kBacklog) != -1) {
      listenSocket_->SignalReadEvent.connect(this, &QvIPCChannelCreator::OnAcceptEvent);
      instance_ = this;
      return true;
    }
  }
  delete listenSocket_;
  listenSocket_ = nullptr;
  LOG(LS_ERROR) << "Channel Creator Reception listen on " << port_ << " Failed";
  return false;
}

void QvIPCChannelCreator::OnAcceptEvent(talk_base::AsyncSocket* socket) {
  talk_base::AsyncSocket* accepted = socket->Accept(nullptr);
  if (!accepted) {
    return;
  }
  accepted->SetOption(talk_base::Socket::OPT_NODELAY, 0);
  accepted->SetOption(talk_base::Socket::OPT_SNDBUF, kAcceptedBufferSize);
  accepted->SetOption(talk_base::Socket::OPT_RCVBUF, kAcceptedBufferSize);
  HandOver(new QvLanStream(accepted));
}

void QvIPCChannelCreator::HandOver(QvStream* stream) {
  // Held across the check and the emission, so that no receiver leaves in between.
  sigslot::lock_block<sigslot::multi_threaded_local> lock(&SignalNewChannel);
  if (SignalNewChannel.is_empty()) {
    LOG(LS_WARNING) << "QvIPCChannelCreator::OnAcceptEvent: "
                    << "no receiver for a new channel, connection closed";
    delete stream;
    return;
  }
  SignalNewChannel(stream);
}

void QvIPCChannelCreator::Run() {
  LOG(LS_INFO) << "IPC Channel creator runing!!";
  while (!IsQuitting()) {
    ProcessMessages(talk_base::kForever);
  }
  LOG(LS_INFO) << "Channel creator quit msg loop!";
}

void QvIPCChannelCreator::Stop() { talk_base::Thread::Stop(); }

void QvIPCChannelCreator::ReleaseInstance() {
  // Taken before the stop, so that a second call finds nothing to release.
  QvIPCChannelCreator* instance = instance_.exchange(nullptr);
  if (!instance) {
    return;
  }
  instance->Stop();
  delete instance;
}

QvIPCChannelCreator* QvIPCChannelCreator::GetInstance() { return instance_; }

QvStream* QvIPCChannelCreator::CreateChannel(talk_base::SocketFactory* factory,
                                             const talk_base::SocketAddress& address) {
  talk_base::AsyncSocket* socket = factory->CreateAsyncSocket(SOCK_STREAM);
  if (!socket) {
    LOG(LS_ERROR) << kCreateChannelTag << "Create aync socket fail";
    return nullptr;
  }
  QvLanStream* stream = new QvLanStream(socket);
  talk_base::AsyncSocket* own = stream->GetSocket();
  own->SetOption(talk_base::Socket::OPT_NODELAY, 0);
  own->SetOption(talk_base::Socket::OPT_KEEPALIVE, 1);
  own->SetOption(talk_base::Socket::OPT_KEEPALIVE_TCP, kClientKeepAliveSeconds);
  own->SetOption(talk_base::Socket::OPT_RCVBUF, kClientBufferSize);
  own->SetOption(talk_base::Socket::OPT_SNDBUF, kClientBufferSize);
  int error = 0;
  if (stream->Connect(address, &error, kClientConnectSeconds, 0) != talk_base::SR_SUCCESS) {
    LOG(LS_ERROR) << kCreateChannelTag << "Connect fail";
    delete stream;
    return nullptr;
  }
  return stream;
}
