#pragma once
// The listener thread of the command channel: accepts connections on 127.0.0.1 and hands each
// one, wrapped in a QvLanStream, to the receivers of SignalNewChannel.
//
// The receiver runs on the listener thread, inside the socket manager's dispatch, and owns the
// stream from then on; until it returns no further connection is accepted. A connection that
// arrives while no receiver is connected is closed again: its stream is deleted at once.
// Streams a receiver still holds must be deleted before the listener.
#include "common/QvStream.h"

#include <sigslot/sigslot.h>
#include <talk_base/AsyncSocket.h>
#include <talk_base/SocketAddress.h>
#include <talk_base/SocketFactory.h>
#include <talk_base/Thread.h>

#include <atomic>

class QvIPCChannelCreator : public talk_base::Thread,
                            public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Not started and not listening yet.
  explicit QvIPCChannelCreator(int port);
  // Stops the thread first, then closes the listening socket.
  ~QvIPCChannelCreator() override;

  // Opens the listening socket; call before Start. On success the object is the registered
  // instance.
  bool Listen();

  // Makes the loop quit and waits until a request in progress has been served.
  void Stop() override;
  void Run() override;

  // Stops and deletes the registered instance; does nothing when there is none.
  static void ReleaseInstance();
  static QvIPCChannelCreator* GetInstance();

  // The client side: a stream connected to address, or null.
  static QvStream* CreateChannel(talk_base::SocketFactory* factory,
                                 const talk_base::SocketAddress& address);

  // Locked through each emission, so that disconnecting from the owner's thread waits for a
  // connection being served.
  sigslot::signal1<QvStream*, sigslot::multi_threaded_local> SignalNewChannel;

 private:
  void OnAcceptEvent(talk_base::AsyncSocket* socket);
  void HandOver(QvStream* stream);

  talk_base::SocketAddress listenAddress_;
  talk_base::AsyncSocket* listenSocket_;
  int port_;

  static std::atomic<QvIPCChannelCreator*> instance_;
};
