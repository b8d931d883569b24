// The event-select model: what is recorded when, the error codes, and waking the waits.
#include "WinsockTestSupport.h"

#include "ApiTest.h"

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace {

// Long enough for loopback traffic to arrive; only waits that expect an event use it fully.
constexpr DWORD kArrival = 5000;
// How long a wait that expects nothing gives the event to (wrongly) show up.
constexpr DWORD kQuiet = 50;

class EventSelectTest : public winsock_test::WinsockTest {
 protected:
  void SetUp() override {
    WinsockTest::SetUp();
    event_ = WSACreateEvent();
    ASSERT_NE(event_, WSA_INVALID_EVENT);
  }
  void TearDown() override {
    WSACloseEvent(event_);
    WinsockTest::TearDown();
  }

  void Select(SOCKET s, long events) { ASSERT_EQ(WSAEventSelect(s, event_, events), 0); }

  // Waits for the event and returns what was recorded for s (nothing after a time-out).
  WSANETWORKEVENTS Next(SOCKET s, DWORD timeout = kArrival) {
    WSANETWORKEVENTS events = {};
    if (WSAWaitForMultipleEvents(1, &event_, FALSE, timeout, FALSE) == WSA_WAIT_EVENT_0) {
      EXPECT_EQ(WSAEnumNetworkEvents(s, event_, &events), 0);
    }
    return events;
  }
  bool Quiet(SOCKET s) { return Next(s, kQuiet).lNetworkEvents == 0; }

  // A listener selected for FD_ACCEPT that has reported one connection and accepted it while a
  // second one waits.
  void AcceptWhileAnotherWaits(SOCKET* listener) {
    *listener = Listener();
    Select(*listener, FD_ACCEPT);
    sockaddr_in address = LocalAddress(*listener);
    SOCKET first = Tcp();
    ASSERT_EQ(connect(first, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(Next(*listener).lNetworkEvents, FD_ACCEPT);
    SOCKET second = Tcp();
    ASSERT_EQ(connect(second, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Both connections are complete on the listener's side.
    ASSERT_TRUE(AwaitKernel(*listener, [](const KernelRow& row) { return row.queued >= 2; }));
    Keep(accept(*listener, nullptr, nullptr));
  }

  // Waits until s holds at least bytes to read, so that a check for what must not be recorded
  // runs once the data is there. Asking for the count re-enables no event.
  bool WaitForBytes(SOCKET s, u_long bytes) {
    for (DWORD waited = 0; waited < kArrival; waited += 5) {
      u_long available = 0;
      if (ioctlsocket(s, FIONREAD, &available) != 0) return false;
      if (available >= bytes) return true;
      Sleep(5);
    }
    return false;
  }

  // What the host kernel's table of TCP sockets says about s: its state and its receive
  // queue, which for a listener counts the connections that wait to be accepted. Both
  // implementations these tests run on keep their sockets in the host's kernel.
  struct KernelRow {
    unsigned state = 0;
    unsigned long queued = 0;
  };
  static constexpr unsigned kCloseWait = 0x08;
  static bool ReadKernelRow(SOCKET s, KernelRow* row) {
    sockaddr_in peer = {};
    int length = sizeof(peer);
    const unsigned peerPort = getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) == 0
                                  ? ntohs(peer.sin_port) : 0;
    const unsigned localPort = ntohs(LocalAddress(s).sin_port);
    HANDLE file = CreateFileW(L"Z:\\proc\\net\\tcp", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string table;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) table.append(buffer, got);
    CloseHandle(file);
    for (size_t start = 0, end; start < table.size(); start = end + 1) {
      end = table.find('\n', start);
      if (end == std::string::npos) end = table.size();
      unsigned local = 0, remote = 0, state = 0;
      unsigned long sent = 0, queued = 0;
      if (std::sscanf(table.c_str() + start, "%*u: %*x:%x %*x:%x %x %lx:%lx", &local, &remote,
                      &state, &sent, &queued) == 5 &&
          local == localPort && remote == peerPort) {
        row->state = state;
        row->queued = queued;
        return true;
      }
    }
    return false;
  }
  // Waits until the kernel's row for s shows the condition; false after kArrival.
  static bool AwaitKernel(SOCKET s, const std::function<bool(const KernelRow&)>& holds) {
    for (DWORD waited = 0; waited < kArrival; waited += 5) {
      KernelRow row;
      if (ReadKernelRow(s, &row) && holds(row)) return true;
      Sleep(5);
    }
    return false;
  }

  WSAEVENT event_ = WSA_INVALID_EVENT;
};

TEST_F(EventSelectTest, AcceptIsRecordedOnceUntilAcceptAndThenByLevel) {
  SOCKET listener = Listener();
  Select(listener, FD_ACCEPT);
  EXPECT_TRUE(Quiet(listener));
  sockaddr_in address = LocalAddress(listener);
  SOCKET first = Tcp();
  ASSERT_EQ(connect(first, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(Next(listener).lNetworkEvents, FD_ACCEPT);
  SOCKET second = Tcp();
  ASSERT_EQ(connect(second, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_TRUE(Quiet(listener)) << "no second record before accept";
  Keep(accept(listener, nullptr, nullptr));
  EXPECT_EQ(Next(listener, 0).lNetworkEvents, FD_ACCEPT) << "one more is waiting";
  Keep(accept(listener, nullptr, nullptr));
  EXPECT_TRUE(Quiet(listener));
}

// Windows records FD_ACCEPT and signals the event as the re-enabling accept is made while
// another connection waits: a reset after it clears that signal, the record stays until it
// is read, and selecting again for the same events signals it anew.
TEST_F(EventSelectTest, ResetAfterTheReenablingAcceptClearsItsSignalButNotItsRecord) {
  SOCKET listener = INVALID_SOCKET;
  ASSERT_NO_FATAL_FAILURE(AcceptWhileAnotherWaits(&listener));
  ASSERT_TRUE(WSAResetEvent(event_));
  EXPECT_EQ(WSAWaitForMultipleEvents(1, &event_, FALSE, kQuiet, FALSE), static_cast<DWORD>(WSA_WAIT_TIMEOUT))
      << "the signal of the record was reset";
  Select(listener, FD_ACCEPT);
  EXPECT_EQ(Next(listener, 0).lNetworkEvents, FD_ACCEPT) << "selecting again signals the unread record";
  Keep(accept(listener, nullptr, nullptr));
  EXPECT_TRUE(Quiet(listener));
}

// An accept made while another connection waits records FD_ACCEPT at once, so a wait on the
// listener's event and on another event that is set already returns the lower index: the
// listener's.
TEST_F(EventSelectTest, AcceptWithAnotherConnectionWaitingSignalsAtOnce) {
  SOCKET listener = INVALID_SOCKET;
  ASSERT_NO_FATAL_FAILURE(AcceptWhileAnotherWaits(&listener));
  WSAEVENT other = WSACreateEvent();
  ASSERT_TRUE(WSASetEvent(other));
  WSAEVENT both[] = {event_, other};
  EXPECT_EQ(WSAWaitForMultipleEvents(2, both, FALSE, kArrival, FALSE), WSA_WAIT_EVENT_0)
      << "the record of the waiting connection came after the other event";
  WSANETWORKEVENTS events = {};
  EXPECT_EQ(WSAEnumNetworkEvents(listener, event_, &events), 0);
  EXPECT_EQ(events.lNetworkEvents, FD_ACCEPT);
  WSACloseEvent(other);
}

// The loop of a listener that selects anew each round, as the socket manager does, while a
// client connects again as soon as the previous connection is closed: no connection may go
// unnoticed, whatever the readiness reports and the re-enabling calls race.
TEST_F(EventSelectTest, ListenerLoopNoticesEveryConnection) {
  constexpr int kConnections = 3000;
  SOCKET listener = Listener();
  sockaddr_in address = LocalAddress(listener);
  std::thread client = ConnectOneAfterAnother(address, kConnections);
  int accepted = 0;
  while (accepted < kConnections) {
    Select(listener, FD_ACCEPT);
    WSANETWORKEVENTS events = Next(listener);
    if (!(events.lNetworkEvents & FD_ACCEPT)) break;
    SOCKET s = accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) continue;
    closesocket(s);
    ++accepted;
  }
  EXPECT_EQ(accepted, kConnections) << "a connection waited unnoticed";
  if (accepted < kConnections) closesocket(listener);  // ends the client's connects
  client.join();
}

TEST_F(EventSelectTest, ReadIsRecordedOnceUntilRecvAndThenByLevel) {
  SOCKET listener = Listener();
  SOCKET client, server;
  ConnectedPair(listener, &client, &server);
  Select(server, FD_READ);
  EXPECT_TRUE(Quiet(server));
  ASSERT_EQ(send(client, "abcd", 4, 0), 4);
  EXPECT_EQ(Next(server).lNetworkEvents, FD_READ);
  ASSERT_EQ(send(client, "ef", 2, 0), 2);
  ASSERT_TRUE(WaitForBytes(server, 6));
  EXPECT_TRUE(Quiet(server)) << "more data is no new record";
  // The record that a re-enabling call brings about may follow the call's return.
  char buffer[8];
  ASSERT_EQ(recv(server, buffer, 1, MSG_PEEK), 1);
  EXPECT_EQ(Next(server).lNetworkEvents, FD_READ) << "a peek re-enables too";
  ASSERT_EQ(recv(server, buffer, 3, 0), 3);
  EXPECT_EQ(Next(server).lNetworkEvents, FD_READ) << "data is left";
  ASSERT_EQ(recv(server, buffer, sizeof(buffer), 0), 3);
  EXPECT_TRUE(Quiet(server)) << "all read";
}

TEST_F(EventSelectTest, ConnectRecordsConnectAndWriteAndAcceptedSocketInheritsTheSelection) {
  SOCKET listener = Listener();
  Select(listener, FD_ACCEPT | FD_WRITE);
  SOCKET client = Tcp();
  WSAEVENT client_event = WSACreateEvent();
  ASSERT_EQ(WSAEventSelect(client, client_event, FD_CONNECT | FD_WRITE | FD_READ), 0);
  sockaddr_in address = LocalAddress(listener);
  int result = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ASSERT_EQ(result, SOCKET_ERROR) << "a selected socket does not block";
  ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  ASSERT_EQ(WSAWaitForMultipleEvents(1, &client_event, FALSE, kArrival, FALSE), WSA_WAIT_EVENT_0);
  WSANETWORKEVENTS events = {};
  ASSERT_EQ(WSAEnumNetworkEvents(client, client_event, &events), 0);
  EXPECT_EQ(events.lNetworkEvents, FD_CONNECT | FD_WRITE);
  EXPECT_EQ(events.iErrorCode[FD_CONNECT_BIT], 0);
  DWORD after = WSAWaitForMultipleEvents(1, &client_event, FALSE, 0, FALSE);
  api_test::WineMayDepart("Wine may leave the event set after the enumeration, with nothing more recorded", [&] {
    EXPECT_EQ(after, static_cast<DWORD>(WSA_WAIT_TIMEOUT)) << "enumerating reset the event";
  });
  if (after == WSA_WAIT_EVENT_0) {
    WSANETWORKEVENTS again = {};
    ASSERT_EQ(WSAEnumNetworkEvents(client, client_event, &again), 0);
    EXPECT_EQ(again.lNetworkEvents, 0) << "nothing new was recorded";
  }
  WSACloseEvent(client_event);

  EXPECT_EQ(Next(listener).lNetworkEvents, FD_ACCEPT);
  SOCKET server = Keep(accept(listener, nullptr, nullptr));
  EXPECT_EQ(Next(server).lNetworkEvents, FD_WRITE) << "recorded on the listener's event";
  char buffer[4];
  EXPECT_EQ(recv(server, buffer, sizeof(buffer), 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << "inherited non-blocking mode";
}

TEST_F(EventSelectTest, RefusedConnectRecordsItsError) {
  SOCKET probe = Listener();
  sockaddr_in address = LocalAddress(probe);
  closesocket(probe);
  SOCKET client = Tcp();
  Select(client, FD_CONNECT | FD_CLOSE);
  int result = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  if (result == SOCKET_ERROR && WSAGetLastError() == WSAECONNREFUSED) return;  // refused at once
  ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  WSANETWORKEVENTS events = Next(client);
  EXPECT_EQ(events.lNetworkEvents, FD_CONNECT);
  EXPECT_EQ(events.iErrorCode[FD_CONNECT_BIT], WSAECONNREFUSED);
  EXPECT_TRUE(Quiet(client)) << "recorded once";
}

TEST_F(EventSelectTest, WriteReturnsAfterAWouldBlockSendOnceThereIsRoom) {
  SOCKET listener = Listener();
  SOCKET client, server;
  ConnectedPair(listener, &client, &server);
  Select(client, FD_WRITE);
  EXPECT_EQ(Next(client).lNetworkEvents, FD_WRITE) << "room to write at selection";
  std::string chunk(65536, 'x');
  int sent = 0;
  while (sent != SOCKET_ERROR) sent = send(client, chunk.data(), static_cast<int>(chunk.size()), 0);
  ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_TRUE(Quiet(client)) << "no room yet";
  std::thread reader([server] {
    u_long off = 0;
    ioctlsocket(server, FIONBIO, &off);
    std::string sink(65536, '\0');
    while (recv(server, &sink[0], static_cast<int>(sink.size()), 0) > 0) {
    }
  });
  EXPECT_EQ(Next(client).lNetworkEvents, FD_WRITE);
  shutdown(client, SD_BOTH);
  reader.join();
}

TEST_F(EventSelectTest, GracefulCloseIsRecordedOnceWithErrorZero) {
  SOCKET listener = Listener();
  SOCKET client, server;
  ConnectedPair(listener, &client, &server);
  Select(server, FD_READ | FD_CLOSE);
  ASSERT_EQ(send(client, "z", 1, 0), 1);
  shutdown(client, SD_SEND);
  // The close has arrived behind the data.
  ASSERT_TRUE(AwaitKernel(server, [](const KernelRow& row) { return row.state == kCloseWait; }));
  EXPECT_EQ(Next(server).lNetworkEvents, FD_READ);
  EXPECT_TRUE(Quiet(server)) << "FD_CLOSE waits until the data is read";
  char buffer[4];
  EXPECT_EQ(recv(server, buffer, sizeof(buffer), 0), 1);
  WSANETWORKEVENTS events = Next(server);
  EXPECT_EQ(events.lNetworkEvents, FD_CLOSE);
  EXPECT_EQ(events.iErrorCode[FD_CLOSE_BIT], 0);
  EXPECT_EQ(recv(server, buffer, sizeof(buffer), 0), 0);
  EXPECT_TRUE(Quiet(server)) << "FD_CLOSE has no re-enabling call";
  Select(server, FD_READ | FD_CLOSE);
  EXPECT_TRUE(Quiet(server)) << "nor does a new selection report it again";
}

TEST_F(EventSelectTest, ResetIsRecordedAsAnAbortedClose) {
  SOCKET listener = Listener();
  SOCKET client, server;
  ConnectedPair(listener, &client, &server);
  Select(server, FD_CLOSE);
  Abort(client);
  WSANETWORKEVENTS events = Next(server);
  EXPECT_EQ(events.lNetworkEvents, FD_CLOSE);
  api_test::WineDeparts("Wine reports a connection that its peer reset as closed gracefully", [&] {
    EXPECT_EQ(events.iErrorCode[FD_CLOSE_BIT], WSAECONNABORTED);
    char buffer[4];
    EXPECT_EQ(recv(server, buffer, sizeof(buffer), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  });
}

TEST_F(EventSelectTest, NewSelectionClearsTheRecordAndRecordsOnlyWhatWasNotHandedOut) {
  SOCKET listener = Listener();
  SOCKET client, server;
  ConnectedPair(listener, &client, &server);
  ASSERT_EQ(send(client, "ab", 2, 0), 2);
  ASSERT_TRUE(WaitForBytes(server, 2));  // the data arrives before the socket is selected
  Select(server, FD_READ);
  EXPECT_EQ(WSAWaitForMultipleEvents(1, &event_, FALSE, 0, FALSE), WSA_WAIT_EVENT_0)
      << "data that waits is recorded by the first selection";
  WSAResetEvent(event_);
  Select(server, FD_WRITE);
  WSANETWORKEVENTS events = Next(server);
  EXPECT_EQ(events.lNetworkEvents, FD_WRITE) << "the earlier FD_READ is gone";
  Select(server, FD_READ);
  EXPECT_EQ(Next(server, 0).lNetworkEvents, FD_READ) << "the cleared FD_READ was never handed out";
  Select(server, FD_READ);
  EXPECT_TRUE(Quiet(server)) << "handed out now: FD_READ waits for a receive";
  char byte;
  ASSERT_EQ(recv(server, &byte, 1, 0), 1);
  EXPECT_EQ(Next(server).lNetworkEvents, FD_READ) << "one byte is left";
}

// Selecting again, or selecting nothing and then again, re-enables no event: a loop that
// selects anew on every pass is woken once per event and re-enabling call.
TEST_F(EventSelectTest, SelectingAgainReportsNothingNew) {
  SOCKET listener = Listener();
  SOCKET client, server;
  ConnectedPair(listener, &client, &server);
  sockaddr_in address = LocalAddress(listener);
  SOCKET pending = Tcp();  // waits to be accepted
  ASSERT_EQ(connect(pending, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(send(client, "abc", 3, 0), 3);
  ASSERT_EQ(send(client, "!", 1, MSG_OOB), 1);
  // The connection waits on the listener, and the data and the urgent byte have arrived.
  ASSERT_TRUE(AwaitKernel(listener, [](const KernelRow& row) { return row.queued >= 1; }));
  ASSERT_TRUE(AwaitKernel(server, [](const KernelRow& row) { return row.queued >= 4; }));
  struct Case {
    const char* name;
    SOCKET socket;
    long events;
  } cases[] = {
      {"listener with a pending connection", listener, FD_ACCEPT},
      {"socket with data to read", server, FD_READ},
      {"socket with urgent data", server, FD_OOB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int reports = 0;
    for (int round = 0; round < 5; ++round) {
      Select(c.socket, c.events);
      reports += (Next(c.socket, round == 0 ? kArrival : kQuiet).lNetworkEvents & c.events) != 0;
    }
    EXPECT_EQ(reports, 1);
    ASSERT_EQ(WSAEventSelect(c.socket, nullptr, 0), 0);
    Select(c.socket, c.events);
    EXPECT_TRUE(Quiet(c.socket)) << "nor after selecting nothing in between";
    ASSERT_EQ(WSAEventSelect(c.socket, nullptr, 0), 0);
  }
}

TEST_F(EventSelectTest, ReEnablingCallsRecordAgainWhileTheConditionHolds) {
  SOCKET listener = Listener();
  sockaddr_in address = LocalAddress(listener);
  SOCKET clients[2];
  for (SOCKET& s : clients) {
    s = Tcp();
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  }
  Select(listener, FD_ACCEPT);
  EXPECT_EQ(Next(listener).lNetworkEvents, FD_ACCEPT);
  SOCKET server = Keep(accept(listener, nullptr, nullptr));
  EXPECT_EQ(Next(listener, 0).lNetworkEvents, FD_ACCEPT) << "the second connection waits";
  Select(listener, FD_ACCEPT);
  EXPECT_TRUE(Quiet(listener));
  Keep(accept(listener, nullptr, nullptr));
  EXPECT_TRUE(Quiet(listener)) << "none waits any more";

  ASSERT_EQ(send(clients[0], "!", 1, MSG_OOB), 1);
  Select(server, FD_OOB);
  EXPECT_EQ(Next(server).lNetworkEvents, FD_OOB);
  Select(server, FD_OOB);
  EXPECT_TRUE(Quiet(server));
  char byte;
  ASSERT_EQ(recv(server, &byte, 1, MSG_OOB), 1);
  EXPECT_TRUE(Quiet(server)) << "no urgent data left";
  ASSERT_EQ(send(clients[0], "?", 1, MSG_OOB), 1);
  EXPECT_EQ(Next(server).lNetworkEvents, FD_OOB) << "the receive of urgent data re-enabled it";
}

TEST_F(EventSelectTest, ADatagramSocketRecordsWriteOnceWhenFirstSelected) {
  for (bool bound : {true, false}) {
    SCOPED_TRACE(bound ? "bound" : "not bound");
    SOCKET s = Udp();
    sockaddr_in address = Loopback(0);
    if (bound) {
      ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    Select(s, FD_READ | FD_WRITE);
    EXPECT_EQ(Next(s).lNetworkEvents, FD_WRITE);
    if (!bound) {
      ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    Select(s, FD_READ | FD_WRITE);
    EXPECT_TRUE(Quiet(s));
  }
}

TEST_F(EventSelectTest, ReportedEventsAreNotReportedAgainByANewSelection) {
  SOCKET listener = Listener();
  SOCKET client, server;
  ConnectedPair(listener, &client, &server);
  int writes = 0;
  for (int round = 0; round < 5; ++round) {
    Select(client, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE);
    writes += (Next(client, round == 0 ? kArrival : kQuiet).lNetworkEvents & FD_WRITE) != 0;
  }
  EXPECT_EQ(writes, 1);
  // An accepted socket never reports FD_CONNECT; its FD_WRITE comes once.
  Select(server, FD_CONNECT | FD_WRITE);
  EXPECT_EQ(Next(server).lNetworkEvents, FD_WRITE);
  Select(server, FD_CONNECT | FD_WRITE);
  EXPECT_TRUE(Quiet(server));
}

TEST_F(EventSelectTest, UnreportedEventsKeepTheCallersErrorCodes) {
  SOCKET listener = Listener();
  SOCKET client, server;
  ConnectedPair(listener, &client, &server);
  Select(server, FD_READ);
  ASSERT_EQ(send(client, "x", 1, 0), 1);
  ASSERT_EQ(WSAWaitForMultipleEvents(1, &event_, FALSE, kArrival, FALSE), WSA_WAIT_EVENT_0);
  WSANETWORKEVENTS events;
  for (int& code : events.iErrorCode) code = 77;
  ASSERT_EQ(WSAEnumNetworkEvents(server, event_, &events), 0);
  EXPECT_EQ(events.lNetworkEvents, FD_READ);
  EXPECT_EQ(events.iErrorCode[FD_READ_BIT], 0);
  EXPECT_EQ(events.iErrorCode[FD_CLOSE_BIT], 77);
}

TEST_F(EventSelectTest, UrgentDataIsRecordedAsOutOfBand) {
  SOCKET listener = Listener();
  SOCKET client, server;
  ConnectedPair(listener, &client, &server);
  Select(server, FD_OOB);
  EXPECT_TRUE(Quiet(server));
  ASSERT_EQ(send(client, "!", 1, MSG_OOB), 1);
  EXPECT_EQ(Next(server).lNetworkEvents, FD_OOB);
  char urgent = 0;
  ASSERT_EQ(recv(server, &urgent, 1, MSG_OOB), 1);
  EXPECT_EQ(urgent, '!');
  EXPECT_TRUE(Quiet(server));
}

TEST_F(EventSelectTest, SelectedSocketStaysNonBlockingUntilDeselected) {
  SOCKET s = Tcp();
  Select(s, FD_READ);
  u_long off = 0;
  EXPECT_EQ(ioctlsocket(s, FIONBIO, &off), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  ASSERT_EQ(WSAEventSelect(s, nullptr, 0), 0);
  EXPECT_EQ(ioctlsocket(s, FIONBIO, &off), 0);
  EXPECT_EQ(WSAEventSelect(s, nullptr, FD_READ), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  WSANETWORKEVENTS events;
  EXPECT_EQ(WSAEnumNetworkEvents(INVALID_SOCKET, event_, &events), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(EventSelectTest, WaitWakesForAnotherThreadsEventOrSocket) {
  WSAEVENT other = WSACreateEvent();
  std::thread setter([other] {
    Sleep(20);
    WSASetEvent(other);
  });
  WSAEVENT both[2] = {event_, other};
  EXPECT_EQ(WSAWaitForMultipleEvents(2, both, FALSE, WSA_INFINITE, FALSE), WSA_WAIT_EVENT_0 + 1);
  setter.join();
  WSACloseEvent(other);

  SOCKET listener = Listener();
  SOCKET client, server;
  ConnectedPair(listener, &client, &server);
  Select(server, FD_READ);
  std::thread sender([client] {
    Sleep(20);
    send(client, "x", 1, 0);
  });
  EXPECT_EQ(WSAWaitForMultipleEvents(1, &event_, FALSE, WSA_INFINITE, FALSE), WSA_WAIT_EVENT_0);
  sender.join();
}

// One wait on a socket event polls the sockets for every such wait; when it returns, a
// sleeping one must take its place, while a wait on a plain event sleeps on.
TEST_F(EventSelectTest, WhenThePollingWaitReturnsASleepingSocketWaitPollsInItsPlace) {
  SOCKET listener = Listener();
  SOCKET first_client, first_server, second_client, second_server;
  ConnectedPair(listener, &first_client, &first_server);
  ConnectedPair(listener, &second_client, &second_server);
  WSAEVENT second = WSACreateEvent();
  HANDLE plain = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Select(first_server, FD_READ);
  ASSERT_EQ(WSAEventSelect(second_server, second, FD_READ), 0);

  std::thread plain_waiter([plain] { WaitForSingleObject(plain, INFINITE); });
  std::thread first_waiter([this] {
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event_, FALSE, kArrival, FALSE), WSA_WAIT_EVENT_0);
  });
  std::thread sender([first_client, second_client] {
    Sleep(30);
    send(first_client, "x", 1, 0);  // ends the first wait, likely the poller
    Sleep(30);
    send(second_client, "y", 1, 0);
  });
  Sleep(10);
  EXPECT_EQ(WSAWaitForMultipleEvents(1, &second, FALSE, kArrival, FALSE), WSA_WAIT_EVENT_0);
  sender.join();
  first_waiter.join();
  SetEvent(plain);
  plain_waiter.join();
  CloseHandle(plain);
  WSACloseEvent(second);
}

// closesocket takes only a socket's handle out of the table; an event's stays usable.
TEST_F(EventSelectTest, ClosesocketOnAnEventFailsAndKeepsTheEvent) {
  EXPECT_EQ(closesocket(reinterpret_cast<SOCKET>(event_)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  ASSERT_TRUE(WSASetEvent(event_));
  EXPECT_EQ(WSAWaitForMultipleEvents(1, &event_, FALSE, 0, FALSE), WSA_WAIT_EVENT_0);
}

TEST_F(EventSelectTest, WaitLimits) {
  EXPECT_EQ(WSAWaitForMultipleEvents(1, &event_, FALSE, 10, FALSE),
            static_cast<DWORD>(WSA_WAIT_TIMEOUT));
  EXPECT_EQ(WSAWaitForMultipleEvents(0, &event_, FALSE, 0, FALSE), WSA_WAIT_FAILED);
  EXPECT_EQ(WSAGetLastError(), WSA_INVALID_PARAMETER);
  WSAEVENT closed = WSACreateEvent();
  EXPECT_TRUE(WSACloseEvent(closed));
  EXPECT_EQ(WSAWaitForMultipleEvents(1, &closed, FALSE, 0, FALSE), WSA_WAIT_FAILED);
  EXPECT_EQ(WSAGetLastError(), WSA_INVALID_HANDLE);
  EXPECT_FALSE(WSACloseEvent(closed));
}

}  // namespace
