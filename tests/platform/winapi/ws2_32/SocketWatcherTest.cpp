// The layer's watch of selected sockets: what it asks of the kernel while a listener serves.
#include "WinsockTestSupport.h"

#include "ws2_32/SocketWatcher.h"

#include <thread>

namespace {

class SocketWatcherTest : public winsock_test::WinsockTest {};

// A listener selected once and served as the socket manager serves it (wait, read the record,
// accept, close) keeps its watch: enabling FD_ACCEPT again changes nothing in the kernel, and
// every connection is still noticed.
TEST_F(SocketWatcherTest, AListenersWatchLastsAcrossItsAccepts) {
  constexpr int kConnections = 200;
  SOCKET listener = Listener();
  sockaddr_in address = LocalAddress(listener);
  WSAEVENT event = WSACreateEvent();
  ASSERT_NE(event, WSA_INVALID_EVENT);
  ASSERT_EQ(WSAEventSelect(listener, event, FD_ACCEPT), 0);
  std::thread client = ConnectOneAfterAnother(address, kConnections);
  auto& watcher = winapi::SocketWatcher::Instance();
  uint64_t changesBefore = 0;
  int accepted = 0;
  while (accepted < kConnections) {
    if (WSAWaitForMultipleEvents(1, &event, FALSE, 5000, FALSE) != WSA_WAIT_EVENT_0) break;
    WSANETWORKEVENTS events = {};
    ASSERT_EQ(WSAEnumNetworkEvents(listener, event, &events), 0);
    if (!(events.lNetworkEvents & FD_ACCEPT)) continue;
    SOCKET s = accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) continue;
    closesocket(s);
    // Counted from the first accept on: the watch itself was set by the first wait.
    if (++accepted == 1) changesBefore = watcher.KernelChanges();
  }
  const uint64_t changes = watcher.KernelChanges() - changesBefore;
  EXPECT_EQ(accepted, kConnections) << "a connection waited unnoticed";
  // A report that races an accept may suspend the watch once and set it again; one change
  // an accept would make hundreds.
  EXPECT_LE(changes, 4u) << "the watch was set again for the accepts";
  if (accepted < kConnections) closesocket(listener);  // ends the client's connects
  client.join();
  WSACloseEvent(event);
}

// A stream waits for a request that has not arrived yet, as the command channel's streams do:
// the wait looks at the socket once and sets its watch, the watch's report records FD_READ
// without a second look, the watch is set again for FD_CLOSE, and the close leaves the watch to
// the descriptor.
TEST_F(SocketWatcherTest, AWatchThatReportsDataAndThePeersCloseStandsForALook) {
  SOCKET listener = Listener();
  SOCKET client = INVALID_SOCKET;
  SOCKET server = INVALID_SOCKET;
  ConnectedPair(listener, &client, &server);
  WSAEVENT event = WSACreateEvent();
  ASSERT_NE(event, WSA_INVALID_EVENT);
  auto& watcher = winapi::SocketWatcher::Instance();
  const uint64_t looksBefore = watcher.Looks();
  const uint64_t changesBefore = watcher.KernelChanges();
  ASSERT_EQ(WSAEventSelect(server, event, FD_READ | FD_CLOSE), 0);
  std::thread sender([client, &watcher] {
    // Only once the wait has looked and sleeps in its watch.
    for (int i = 0; i < 5000 && !watcher.Polling(); ++i) Sleep(1);
    send(client, "request", 7, 0);
  });
  EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 5000, FALSE), WSA_WAIT_EVENT_0);
  sender.join();
  WSANETWORKEVENTS events = {};
  ASSERT_EQ(WSAEnumNetworkEvents(server, event, &events), 0);
  EXPECT_EQ(events.lNetworkEvents, FD_READ);
  char buffer[16];
  EXPECT_EQ(recv(server, buffer, sizeof(buffer), 0), 7);
  ASSERT_EQ(closesocket(server), 0);
  EXPECT_EQ(watcher.Looks() - looksBefore, 1u) << "looked at when the wait began, and only then";
  EXPECT_EQ(watcher.KernelChanges() - changesBefore, 2u) << "set for the wait, set again for FD_CLOSE";
  WSACloseEvent(event);
}

}  // namespace
