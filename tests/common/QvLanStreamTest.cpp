#include "common/QvAsyncSocket.h"
#include "common/QvLanStream.h"
#include "common/QvSocket.h"
#include "common/QvSocketManager.h"

#include "LoopbackClient.h"
#include "TempMachine.h"

#include <talk_base/Dispatcher.h>
#include <talk_base/LogCapture.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using talk_base::SR_BLOCK;
using talk_base::SR_ERROR;
using talk_base::SR_SUCCESS;
using talk_base::StreamResult;

const int kEndOfStream = 32;
// A time-out of 0 seconds that is not the (0, 0) default: every wait only polls.
const int32_t kPollSeconds = 0;
const int32_t kPollMicroseconds = 1;

std::string Pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>('a' + i % 26);
  }
  return bytes;
}

bool WaitForLog(const talk_base::LogCapture& log, const std::string& text, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!log.Contains(text)) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

size_t CountLogs(const talk_base::LogCapture& log, const std::string& text) {
  const auto messages = log.Messages();
  return std::count_if(messages.begin(), messages.end(), [&](const std::string& message) {
    return message.find(text) != std::string::npos;
  });
}

// A stream over a socket accepted from a real loopback client, on a manager that only this
// test's thread drives.
class StreamTest : public test_support::MachineTest {
 protected:
  void SetUp() override { Connect(); }

  // A new connection and stream; the ones before are closed.
  void Connect() {
    stream_.reset();
    listening_.reset(manager_.CreateAsyncSocket(SOCK_STREAM));
    ASSERT_TRUE(listening_);
    ASSERT_EQ(0, listening_->Bind(talk_base::SocketAddress("127.0.0.1", 0)));
    ASSERT_EQ(0, listening_->Listen(5));
    const int port = listening_->GetLocalAddress().port();
    client_.reset(receiveBuffer_ > 0 ? new LoopbackClient(port, receiveBuffer_)
                                     : new LoopbackClient(port));
    ASSERT_TRUE(client_->connected());
    ASSERT_EQ(0, Layer(listening_.get())->WaitForEvents(talk_base::DE_ACCEPT, 5));
    talk_base::AsyncSocket* accepted = listening_->Accept(nullptr);
    ASSERT_TRUE(accepted);
    stream_.reset(new QvLanStream(accepted));
    if (sendBuffer_ > 0) {
      stream_->GetSocket()->SetOption(talk_base::Socket::OPT_SNDBUF, sendBuffer_);
    }
  }

  static QvSocket* Layer(talk_base::AsyncSocket* socket) { return static_cast<QvSocket*>(socket); }

  // Returns once what the client sent can be read from the stream's socket.
  void AwaitData() {
    ASSERT_EQ(0, Layer(stream_->GetSocket())->WaitForEvents(talk_base::DE_READ, 5));
  }

  // Lets the manager dispatch socket events until the text was logged.
  bool PumpUntilLogged(const std::string& text) {
    for (int pass = 0; pass < 100 && !log_.Contains(text); ++pass) {
      manager_.Wait(50, true);
    }
    return log_.Contains(text);
  }

  StreamResult Read(int32_t length, int32_t seconds, std::string* bytes, size_t* count,
                    int* error) {
    std::string buffer(static_cast<size_t>(std::max(length, 1)), '\0');
    const StreamResult result = stream_->SyncRead(&buffer[0], length, count, error, seconds, 0);
    bytes->assign(buffer.data(), *count);
    return result;
  }

  int receiveBuffer_ = 0;
  int sendBuffer_ = 0;
  QvSocketManager manager_;
  std::unique_ptr<talk_base::AsyncSocket> listening_;
  std::unique_ptr<LoopbackClient> client_;
  std::unique_ptr<QvLanStream> stream_;
  talk_base::LogCapture log_;
};

TEST_F(StreamTest, SyncReadCollectsPiecesArrivingOverSeveralWaits) {
  // The pieces take longer together than one wait may last, each gap far shorter.
  const std::string pieces[] = {"ab", "cd", "ef", "gh", "ij", Pattern(5000)};
  std::string whole;
  for (const std::string& piece : pieces) whole += piece;
  for (const int32_t seconds : {1, -1}) {
    SCOPED_TRACE(seconds);
    std::thread sender([&] {
      for (const std::string& piece : pieces) {
        client_->Send(piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    });
    std::string bytes;
    size_t count = 99;
    int error = 99;
    EXPECT_EQ(SR_SUCCESS,
              Read(static_cast<int32_t>(whole.size()), seconds, &bytes, &count, &error));
    sender.join();
    EXPECT_EQ(whole.size(), count);
    EXPECT_EQ(0, error);
    EXPECT_EQ(whole, bytes);
  }
}

TEST_F(StreamTest, SyncReadEndsWithTheBytesSoFar) {
  struct Case {
    const char* name;
    bool peerCloses;
    int32_t seconds;
    StreamResult result;
    int error;
  };
  const Case cases[] = {
      {"time-out", false, 1, SR_BLOCK, WSAEWOULDBLOCK},
      {"peer closes", true, 5, SR_ERROR, kEndOfStream},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    ASSERT_TRUE(client_->Send("abc"));
    if (c.peerCloses) {
      client_->Close();
    }
    std::string bytes;
    size_t count = 0;
    int error = 0;
    EXPECT_EQ(c.result, Read(6, c.seconds, &bytes, &count, &error));
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(3u, count);
    EXPECT_EQ("abc", bytes);
  }
}

TEST_F(StreamTest, SyncReadWaitsTheDefaultTenSecondsForZeroTimeout) {
  // Sends late enough to be missed by a ten-second wait, early enough to end a wait without
  // limit.
  std::mutex mutex;
  std::condition_variable done;
  bool returned = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!done.wait_for(lock, std::chrono::seconds(13), [&] { return returned; })) {
      client_->Send("abcdef");
    }
  });
  const auto start = std::chrono::steady_clock::now();
  char buffer[6];
  size_t count = 99;
  int error = 0;
  const StreamResult result = stream_->SyncRead(buffer, 6, &count, &error, 0, 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  {
    std::lock_guard<std::mutex> lock(mutex);
    returned = true;
  }
  done.notify_one();
  watchdog.join();
  EXPECT_EQ(SR_BLOCK, result);
  EXPECT_EQ(WSAEWOULDBLOCK, error);
  EXPECT_EQ(0u, count);
  EXPECT_GE(waited, std::chrono::milliseconds(9900));
}

TEST_F(StreamTest, SyncReadLengthEdges) {
  struct Case {
    int32_t length;
    StreamResult result;
    int error;
  };
  const Case cases[] = {{0, SR_SUCCESS, 0}, {-1, SR_ERROR, WSAEINVAL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    char buffer[1];
    size_t count = 99;
    int error = 99;
    EXPECT_EQ(c.result, stream_->SyncRead(buffer, c.length, &count, &error, 1, 0));
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(0u, count);
  }
}

TEST_F(StreamTest, ClosedStreamFailsReadsWithoutTouchingTheSocket) {
  ASSERT_TRUE(client_->Send("abc"));
  AwaitData();
  stream_->Close();
  char buffer[3];
  size_t count = 99;
  int error = 0;
  EXPECT_EQ(SR_ERROR, stream_->SyncRead(buffer, 3, &count, &error, 1, 0));
  EXPECT_EQ(WSAENOTSOCK, error);
  EXPECT_EQ(0u, count);
  // The data is still in the socket.
  std::unique_ptr<talk_base::AsyncSocket> socket(stream_->Detach());
  ASSERT_EQ(3, socket->Recv(buffer, 3));
  EXPECT_EQ("abc", std::string(buffer, 3));
}

TEST_F(StreamTest, CloseBreakAndHoldOnEndAReadInProgress) {
  struct Case {
    const char* name;
    void (QvStream::*stop)();
    StreamResult result;
  };
  const Case cases[] = {
      {"close", &QvStream::Close, SR_ERROR},
      {"break", &QvStream::BreakWait, SR_BLOCK},
      {"hold on", nullptr, SR_BLOCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    StreamResult result = SR_SUCCESS;
    std::thread reader([&] {
      char buffer[6];
      size_t count = 0;
      int error = 0;
      result = stream_->SyncRead(buffer, 6, &count, &error, -1, 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (c.stop) {
      (stream_.get()->*c.stop)();
    } else {
      EXPECT_TRUE(stream_->HoldOn());
    }
    reader.join();
    EXPECT_EQ(c.result, result);
  }
}

TEST_F(StreamTest, HoldOnBlocksEverySyncOperationAndDropsIncomingData) {
  ASSERT_TRUE(client_->Send("before"));
  ASSERT_TRUE(stream_->HoldOn());
  char buffer[16] = {};
  size_t count = 99;
  int error = 0;
  EXPECT_EQ(SR_BLOCK, stream_->SyncRead(buffer, 4, &count, &error, 1, 0));
  EXPECT_EQ(WSAEWOULDBLOCK, error);
  EXPECT_EQ(SR_BLOCK, stream_->SyncReadAll(buffer, 4, &count, &error, 3, 1, 0));
  EXPECT_EQ(SR_BLOCK, stream_->SyncWrite("x", 1, &count, &error, 1, 0));
  EXPECT_EQ(SR_BLOCK, stream_->SyncWriteAll("x", 1, &count, &error));

  ASSERT_TRUE(client_->Send("during"));
  EXPECT_TRUE(PumpUntilLogged("QvLanStream::HoldOnStreamEvent: Read & drop bytes : "));
  EXPECT_TRUE(log_.Contains("QvLanStream::HoldOnStreamEvent: HoldOn SE_READ"));

  stream_->Continue();
  EXPECT_TRUE(log_.Contains("LanStream - continue, stream type:0"));
  // The read waits for data again: the break that hold-on set does not end it.
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    client_->Send("kept");
  });
  std::string bytes;
  EXPECT_EQ(SR_SUCCESS, Read(4, 5, &bytes, &count, &error));
  sender.join();
  EXPECT_EQ("kept", bytes);
  EXPECT_EQ("", client_->Receive(1, 100));
}

TEST_F(StreamTest, ContinueDropsWaitingDataOfAStreamNotHeld) {
  ASSERT_TRUE(client_->Send("stale"));
  AwaitData();
  stream_->Continue();
  ASSERT_TRUE(client_->Send("next"));
  std::string bytes;
  size_t count = 0;
  int error = 0;
  EXPECT_EQ(SR_SUCCESS, Read(4, 5, &bytes, &count, &error));
  EXPECT_EQ("next", bytes);
}

TEST_F(StreamTest, SyncReadAllRetryLimits) {
  // The client sent half of what is asked for and stays silent; each pass only polls.
  struct Case {
    int32_t retryLimit;
    StreamResult result;
    int error;
    size_t count;
    size_t retries;
    bool givesUp;
    const char* leftInSocket;
  };
  const Case cases[] = {
      {3, SR_ERROR, -1, 0, 3, true, ""},
      {0, SR_BLOCK, 7, 3, 0, false, ""},
      {-1, SR_ERROR, -1, 0, 0, true, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retryLimit);
    Connect();
    log_.Clear();
    ASSERT_TRUE(client_->Send("abc"));
    AwaitData();
    char buffer[6];
    size_t count = 99;
    int error = 7;
    EXPECT_EQ(c.result, stream_->SyncReadAll(buffer, 6, &count, &error, c.retryLimit,
                                             kPollSeconds, kPollMicroseconds));
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(c.count, count);
    EXPECT_EQ(c.retries, CountLogs(log_, "Try to read again. Times:"));
    if (c.retries > 0) {
      EXPECT_TRUE(log_.Contains("Try to read again. Times:3, stream type:0"));
    }
    EXPECT_EQ(c.givesUp,
              log_.Contains("Try to read data over max try time - failed. stream type:0"));
    std::string left;
    stream_->SyncRead(buffer, 3, &count, &error, kPollSeconds, kPollMicroseconds);
    left.assign(buffer, count);
    EXPECT_EQ(c.leftInSocket, left);
  }
}

// A stream that sends much more than the connection holds to a client that does not read.
class BlockedWriteTest : public StreamTest {
 protected:
  BlockedWriteTest() {
    receiveBuffer_ = 4096;
    sendBuffer_ = 16384;
  }
};

TEST_F(BlockedWriteTest, SyncWriteAllRetriesUntilThePeerReadsOrABreak) {
  const std::string data = Pattern(4 << 20);
  for (const bool peerReads : {true, false}) {
    SCOPED_TRACE(peerReads ? "peer reads" : "break");
    Connect();
    log_.Clear();
    std::string received;
    std::thread peer([&] {
      // One pass of three seconds went by blocked before the peer acts.
      if (!WaitForLog(log_, "sync write failed, block. written:", 10000)) {
        return;
      }
      if (peerReads) {
        received = client_->Receive(data.size(), 5000);
      } else {
        stream_->BreakWait();
      }
    });
    size_t written = 0;
    int error = 0;
    const StreamResult result =
        stream_->SyncWriteAll(data.data(), static_cast<int32_t>(data.size()), &written, &error);
    peer.join();
    EXPECT_TRUE(log_.Contains("socket send failed, blocked, written:"));
    if (peerReads) {
      EXPECT_EQ(SR_SUCCESS, result);
      EXPECT_EQ(data.size(), written);
      EXPECT_TRUE(received == data);
    } else {
      EXPECT_EQ(SR_ERROR, result);
      EXPECT_GT(written, 0u);
      EXPECT_LT(written, data.size());
      EXPECT_TRUE(log_.Contains("Socket write - wait failed, error:"));
    }
  }
}

TEST_F(StreamTest, ReadAndWriteOnce) {
  char buffer[8];
  size_t count = 99;
  int error = 0;
  EXPECT_EQ(talk_base::SS_OPEN, stream_->GetState());
  EXPECT_EQ(SR_BLOCK, stream_->Read(buffer, sizeof(buffer), &count, &error));

  ASSERT_TRUE(client_->Send("hi"));
  AwaitData();
  EXPECT_EQ(SR_SUCCESS, stream_->Read(buffer, sizeof(buffer), &count, &error));
  EXPECT_EQ("hi", std::string(buffer, count));
  EXPECT_EQ(SR_SUCCESS, stream_->Write("yo", 2, &count, &error));
  EXPECT_EQ(2u, count);
  EXPECT_EQ("yo", client_->Receive(2, 2000));

  client_->Close();
  AwaitData();
  EXPECT_EQ(SR_ERROR, stream_->Read(buffer, sizeof(buffer), &count, &error));
  EXPECT_EQ(kEndOfStream, error);
}

// Records its own deletion.
class CountedStream : public QvLanStream {
 public:
  CountedStream(talk_base::AsyncSocket* socket, bool* deleted)
      : QvLanStream(socket), deleted_(deleted) {}
  ~CountedStream() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

TEST_F(StreamTest, ReleaseDeletesTheStreamWhenTheCountReachesZero) {
  bool deleted = false;
  CountedStream* counted = new CountedStream(stream_->Detach(), &deleted);
  EXPECT_EQ(0, counted->GetRefCount());
  EXPECT_EQ(1, counted->AddRef());
  EXPECT_EQ(2, counted->AddRef());
  counted->Release();
  EXPECT_FALSE(deleted);
  EXPECT_EQ(1, counted->GetRefCount());
  counted->Release();
  EXPECT_TRUE(deleted);
  // Deleting the stream closed the connection.
  EXPECT_TRUE(client_->SeesClose(2000));
}

}  // namespace

namespace {

// Feeds the stream's peer one byte every interval until told to stop.
class Drip {
 public:
  Drip(LoopbackClient* client, int intervalMs)
      : thread_([this, client, intervalMs] {
          while (!stop_) {
            client->Send("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
          }
        }) {}
  ~Drip() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(StreamTest, DeadlineBoundsAReadOfATricklingPeer) {
  // Each byte comes well within the wait's 5 s; only the deadline ends the read.
  Drip drip(client_.get(), 100);
  stream_->SetDeadline(800);
  const auto start = std::chrono::steady_clock::now();
  std::string bytes;
  size_t count = 0;
  int error = 0;
  EXPECT_EQ(SR_BLOCK, Read(1000, 5, &bytes, &count, &error));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(WSAEWOULDBLOCK, error);
  EXPECT_GT(count, 0u);
  EXPECT_LT(count, 1000u);
  EXPECT_GE(took, std::chrono::milliseconds(700));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  // Lifted, the bound no longer applies.
  stream_->SetDeadline(0);
  EXPECT_EQ(SR_SUCCESS, Read(5, 5, &bytes, &count, &error));
}

TEST_F(StreamTest, ContinueWithTheNetworkEventSetLeavesNoBreakBehind) {
  // A wait for the requested events leaves the network event set (the socket is writable).
  ASSERT_EQ(QvSocket::kWaitEvent, Layer(stream_->GetSocket())->WaitForRequestedEvents(1));
  ASSERT_TRUE(stream_->HoldOn());
  stream_->Continue();
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    client_->Send("kept");
  });
  std::string bytes;
  size_t count = 0;
  int error = 0;
  EXPECT_EQ(SR_SUCCESS, Read(4, 5, &bytes, &count, &error));
  sender.join();
  EXPECT_EQ("kept", bytes);
}

// A socket whose receives and sends fail with EINVAL, which the stream retries at once.
class FailingSocket : public QvAsyncSocket {
 public:
  FailingSocket(SOCKET s, QvSocketManager* manager) : QvAsyncSocket(s, manager) { Initialize(); }
  int Recv(void*, size_t) override { return Fail(); }
  int Send(const void*, size_t) override { return Fail(); }
  int calls = 0;

 private:
  int Fail() {
    ++calls;
    SetError(22);
    return -1;
  }
};

TEST_F(StreamTest, ImmediateRetriesOfAFailingSocketAreBounded) {
  // The stream's socket becomes one that always fails (the accepted one is deleted).
  FailingSocket* failing = new FailingSocket(::socket(AF_INET, SOCK_STREAM, 0), &manager_);
  stream_->Attach(failing);
  char buffer[4];
  size_t count = 0;
  int error = 0;
  EXPECT_EQ(SR_ERROR, stream_->SyncRead(buffer, 4, &count, &error, 1, 0));
  EXPECT_EQ(22, error);
  EXPECT_LE(failing->calls, 20);
  EXPECT_EQ(1u, CountLogs(log_, "Socket read - error 22 persists"));
  failing->calls = 0;
  EXPECT_EQ(SR_ERROR, stream_->SyncWrite("abcd", 4, &count, &error, 1, 0));
  EXPECT_LE(failing->calls, 20);
  EXPECT_EQ(1u, CountLogs(log_, "Socket write - write error, error:22"));
}

TEST_F(BlockedWriteTest, DeadlineBoundsAWriteThatThePeerNeverReads) {
  const std::string data = Pattern(4 << 20);
  stream_->SetDeadline(1500);
  const auto start = std::chrono::steady_clock::now();
  size_t written = 0;
  int error = 0;
  EXPECT_EQ(SR_BLOCK,
            stream_->SyncWriteAll(data.data(), static_cast<int32_t>(data.size()), &written, &error));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, data.size());
  EXPECT_LT(took, std::chrono::milliseconds(2900));
  EXPECT_EQ(1u, CountLogs(log_, "sync write failed, block. written:"));
  // Waiting for room, not spinning.
  EXPECT_LT(CountLogs(log_, "[SKT] sent: -1"), 10u);
}

}  // namespace
