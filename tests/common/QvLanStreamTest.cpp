/*
 * Tests QvLanStream over sockets of a QvSocketManager: the blocking SyncRead, SyncReadAll,
 * SyncWrite and SyncWriteAll calls with their time-outs, retry limits and deadlines; HoldOn,
 * Continue, BreakWait and Close; connecting; reference counting; event mapping; and attributes.
 * StreamTest accepts a real LoopbackClient connection on a manager that only the test thread
 * pumps, and wraps the accepted socket in stream_; Connect can be called again for a fresh pair.
 * Helper threads (Watchdog, Drip, SendOnceTheReaderWaits) act on the client or the stream at
 * chosen moments. The log capture both synchronises with the stream by waiting for its receive
 * trace and checks its messages. FailingSocketTest attaches a socket whose receives and sends
 * return set results.
 */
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
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using talk_base::SR_BLOCK;
using talk_base::SR_ERROR;
using talk_base::SR_SUCCESS;
using talk_base::StreamResult;

// The error the tests expect when a read reaches the end of a stream the peer has closed.
const int kEndOfStream = 32;
// A time-out of 0 seconds that is not the (0, 0) default: every wait only polls.
const int32_t kPollSeconds = 0;
// Together with kPollSeconds, this gives 0 s and 1 µs.
const int32_t kPollMicroseconds = 1;

// Repeats a to z. Example: length 28 gives the alphabet followed by "ab".
std::string Pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>('a' + i % 26);
  }
  return bytes;
}

// Checks every 20 ms. Returns false only after the deadline has passed without the text appearing.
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

// Counts messages that contain text anywhere. A message that contains it twice still counts once.
size_t CountLogs(const talk_base::LogCapture& log, const std::string& text) {
  const auto messages = log.Messages();
  return std::count_if(messages.begin(), messages.end(), [&](const std::string& message) {
    return message.find(text) != std::string::npos;
  });
}

// Runs the action unless disarmed in time: a call that outlasts the wait it should make is
// ended another way, with a result that tells the two apart.
class Watchdog {
 public:
  // The action runs on the watchdog's own thread with mutex_ held, so it must not call Disarm.
  Watchdog(std::chrono::milliseconds after, std::function<void()> action)
      : thread_([this, after, action] {
          std::unique_lock<std::mutex> lock(mutex_);
          // The predicate also covers a Disarm that happens before the wait begins, and spurious
          // wake-ups.
          if (!disarm_.wait_for(lock, after, [this] { return disarmed_; })) {
            action();
          }
        }) {}
  ~Watchdog() { Disarm(); }

  // Can be called more than once. After the first join, the thread is no longer joinable, so the
  // destructor's call only sets the flag. If the action already ran, this just joins.
  void Disarm() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      disarmed_ = true;
    }
    disarm_.notify_one();
    if (thread_.joinable()) {
      thread_.join();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable disarm_;
  bool disarmed_ = false;
  // Declared last, so mutex_, disarm_ and disarmed_ are constructed before the thread starts using
  // them.
  std::thread thread_;
};

// Whether one message holds every one of the parts.
bool LoggedTogether(const talk_base::LogCapture& log, const std::vector<std::string>& parts) {
  for (const std::string& message : log.Messages()) {
    if (std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
          return message.find(part) != std::string::npos;
        })) {
      return true;
    }
  }
  return false;
}

// A stream over a socket accepted from a real loopback client, on a manager that only this
// test's thread drives.
class StreamTest : public test_support::MachineTest {
 protected:
  // Each test starts with a connected client and stream.
  void SetUp() override { Connect(); }

  // A new connection and stream; the ones before are closed.
  void Connect() {
    // The old stream and its socket go first. Then the listening socket is replaced, which closes
    // the previous one.
    stream_.reset();
    listening_.reset(manager_.CreateAsyncSocket(SOCK_STREAM));
    ASSERT_TRUE(listening_);
    // Port 0 makes the bind choose a free port, which is read back below for the client.
    ASSERT_EQ(0, listening_->Bind(talk_base::SocketAddress("127.0.0.1", 0)));
    ASSERT_EQ(0, listening_->Listen(5));
    const int port = listening_->GetLocalAddress().port();
    // Subclasses set the buffer sizes in their constructor, so they are in place before SetUp
    // calls this.
    client_.reset(receiveBuffer_ > 0 ? new LoopbackClient(port, receiveBuffer_)
                                     : new LoopbackClient(port));
    ASSERT_TRUE(client_->connected());
    // Waits for the accept event for up to 5; a return of 0 means the client's connection is ready
    // to accept.
    ASSERT_EQ(0, Layer(listening_.get())->WaitForEvents(talk_base::DE_ACCEPT, 5));
    talk_base::AsyncSocket* accepted = listening_->Accept(nullptr);
    ASSERT_TRUE(accepted);
    stream_.reset(new QvLanStream(accepted));
    // A send buffer larger than 0 replaces the default on the accepted socket.
    if (sendBuffer_ > 0) {
      stream_->GetSocket()->SetOption(talk_base::Socket::OPT_SNDBUF, sendBuffer_);
    }
  }

  // Assumes that every socket this manager creates is a QvSocket.
  static QvSocket* Layer(talk_base::AsyncSocket* socket) { return static_cast<QvSocket*>(socket); }

  // Returns once what the client sent can be read from the stream's socket.
  void AwaitData() {
    ASSERT_EQ(0, Layer(stream_->GetSocket())->WaitForEvents(talk_base::DE_READ, 5));
  }

  // A peer that sends once a read on this thread found nothing to receive and goes on to wait.
  std::thread SendOnceTheReaderWaits(const std::string& bytes) {
    // Clears the log so that an earlier receive trace cannot release the sender too early.
    log_.Clear();
    return std::thread([this, bytes] {
      // The trace shows that the reader's receive found nothing, so the bytes arrive while the
      // read is already waiting.
      EXPECT_TRUE(WaitForLog(log_, "[SKT] recv: -1", 5000));
      client_->Send(bytes);
    });
  }

  // Lets the manager dispatch socket events until hold-on logged dropping that many bytes.
  bool PumpUntilDropped(size_t bytes) {
    const std::string line = "QvLanStream::HoldOnStreamEvent: Read & drop bytes : ";
    size_t dropped = 0;
    // Up to 100 passes of 50 ms each, about 5 s. Each pass re-adds every matching line from the
    // start, so a line is never counted twice. Example: "before" and "during" give 6 + 6 = 12.
    for (int pass = 0; pass < 100 && dropped < bytes; ++pass) {
      manager_.Wait(50, true);
      dropped = 0;
      for (const std::string& message : log_.Messages()) {
        if (message.compare(0, line.size(), line) == 0) {
          dropped += std::stoul(message.substr(line.size()));
        }
      }
    }
    return dropped == bytes;
  }

  StreamResult Read(int32_t length, int32_t seconds, std::string* bytes, size_t* count,
                    int* error) {
    // At least one byte is allocated, so &buffer[0] is valid for a length of 0 or less. bytes
    // receives only the *count bytes that were read.
    std::string buffer(static_cast<size_t>(std::max(length, 1)), '\0');
    const StreamResult result = stream_->SyncRead(&buffer[0], length, count, error, seconds, 0);
    bytes->assign(buffer.data(), *count);
    return result;
  }

  // 0 keeps the system default. BlockedWriteTest sets both before Connect runs.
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
  // Both cases return the three bytes read so far. A time-out ends with SR_BLOCK and
  // WSAEWOULDBLOCK; a peer close ends with SR_ERROR and kEndOfStream.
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
  Watchdog watchdog(std::chrono::seconds(13), [&] { client_->Send("abcdef"); });
  const auto start = std::chrono::steady_clock::now();
  char buffer[6];
  size_t count = 99;
  int error = 0;
  const StreamResult result = stream_->SyncRead(buffer, 6, &count, &error, 0, 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  watchdog.Disarm();
  EXPECT_EQ(SR_BLOCK, result);
  EXPECT_EQ(WSAEWOULDBLOCK, error);
  EXPECT_EQ(0u, count);
  // Allows 100 ms of slack below the full ten seconds.
  EXPECT_GE(waited, std::chrono::milliseconds(9900));
}

TEST_F(StreamTest, AZeroSecondTimeoutWithMicrosecondsOnlyPolls) {
  // Data that comes seconds later would end a wait of the default ten seconds.
  Watchdog sender(std::chrono::seconds(3), [&] { client_->Send("abcdef"); });
  char buffer[6];
  size_t count = 99;
  int error = 0;
  const StreamResult result =
      stream_->SyncRead(buffer, 6, &count, &error, kPollSeconds, kPollMicroseconds);
  sender.Disarm();
  EXPECT_EQ(SR_BLOCK, result);
  EXPECT_EQ(WSAEWOULDBLOCK, error);
}

TEST_F(StreamTest, SyncReadLengthEdges) {
  struct Case {
    int32_t length;
    StreamResult result;
    int error;
  };
  // A zero length succeeds at once. A negative one fails with WSAEINVAL. Neither reports any
  // bytes.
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
  // The closed stream fails with WSAENOTSOCK before reading, so the three bytes stay in the
  // socket. Detach hands the socket over for the check below.
  EXPECT_EQ(SR_ERROR, stream_->SyncRead(buffer, 3, &count, &error, 1, 0));
  EXPECT_EQ(WSAENOTSOCK, error);
  EXPECT_EQ(0u, count);
  // The data is still in the socket.
  std::unique_ptr<talk_base::AsyncSocket> socket(stream_->Detach());
  ASSERT_EQ(3, socket->Recv(buffer, 3));
  EXPECT_EQ("abc", std::string(buffer, 3));
}

TEST_F(StreamTest, CloseAfterThePeersCloseWasDeliveredChangesNothing) {
  client_->Close();
  // Pumps the manager in 50 ms steps, up to about 5 s, until the close event has moved the stream
  // to SS_CLOSED.
  for (int pass = 0; pass < 100 && stream_->GetState() != talk_base::SS_CLOSED; ++pass) {
    manager_.Wait(50, true);
  }
  ASSERT_EQ(talk_base::SS_CLOSED, stream_->GetState());
  stream_->Close();
  // The read still reaches the socket and meets the end of the stream.
  char buffer[4];
  size_t count = 99;
  int error = 0;
  EXPECT_EQ(SR_ERROR, stream_->SyncRead(buffer, 4, &count, &error, 1, 0));
  EXPECT_EQ(kEndOfStream, error);
}

TEST_F(StreamTest, CloseBreakAndHoldOnEndAReadInProgress) {
  // A closed stream's wait ends with the socket's last error, the would-block of the receive
  // before it; a stream closed before the read would fail with 10038 instead.
  struct Case {
    const char* name;
    void (QvStream::*stop)();
    StreamResult result;
    int error;
  };
  // Close ends the wait as an error, while a break or a hold-on ends it as blocked. In all three
  // cases the error is the would-block from the receive before the wait.
  const Case cases[] = {
      {"close", &QvStream::Close, SR_ERROR, WSAEWOULDBLOCK},
      {"break", &QvStream::BreakWait, SR_BLOCK, WSAEWOULDBLOCK},
      {"hold on", nullptr, SR_BLOCK, WSAEWOULDBLOCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    log_.Clear();
    StreamResult result = SR_SUCCESS;
    int error = 0;
    std::thread reader([&] {
      char buffer[6];
      size_t count = 0;
      result = stream_->SyncRead(buffer, 6, &count, &error, -1, 0);
    });
    // The reader found nothing to receive and goes on to wait.
    EXPECT_TRUE(WaitForLog(log_, "[SKT] recv: -1", 5000));
    // Called from the test thread while the reader thread waits. HoldOn is used when the case has
    // no member pointer.
    if (c.stop) {
      (stream_.get()->*c.stop)();
    } else {
      EXPECT_TRUE(stream_->HoldOn());
    }
    reader.join();
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.error, error);
  }
}

TEST_F(StreamTest, HoldOnBlocksEverySyncOperationAndDropsIncomingData) {
  // "before" is already queued when the stream is held. The 6 bytes of "during" follow, so 12
  // bytes in all must be dropped.
  ASSERT_TRUE(client_->Send("before"));
  ASSERT_TRUE(stream_->HoldOn());
  char buffer[16] = {};
  size_t count = 99;
  int error = 0;
  // While held, every sync call returns SR_BLOCK. The writes send nothing, which the empty Receive
  // at the end confirms.
  EXPECT_EQ(SR_BLOCK, stream_->SyncRead(buffer, 4, &count, &error, 1, 0));
  EXPECT_EQ(WSAEWOULDBLOCK, error);
  EXPECT_EQ(SR_BLOCK, stream_->SyncReadAll(buffer, 4, &count, &error, 3, 1, 0));
  EXPECT_EQ(SR_BLOCK, stream_->SyncWrite("x", 1, &count, &error, 1, 0));
  EXPECT_EQ(SR_BLOCK, stream_->SyncWriteAll("x", 1, &count, &error));

  ASSERT_TRUE(client_->Send("during"));
  EXPECT_TRUE(PumpUntilDropped(12));
  EXPECT_TRUE(log_.Contains("QvLanStream::HoldOnStreamEvent: HoldOn SE_READ"));

  // After Continue, a read must wait for new data again instead of ending on the break that
  // hold-on left.
  stream_->Continue();
  EXPECT_TRUE(log_.Contains("LanStream - continue, stream type:0"));
  // The read waits for data again: the break that hold-on set does not end it.
  std::thread sender = SendOnceTheReaderWaits("kept");
  std::string bytes;
  EXPECT_EQ(SR_SUCCESS, Read(4, 5, &bytes, &count, &error));
  sender.join();
  EXPECT_EQ("kept", bytes);
  EXPECT_EQ("", client_->Receive(1, 100));
}

TEST_F(StreamTest, ContinueDropsWaitingDataOfAStreamNotHeld) {
  ASSERT_TRUE(client_->Send("stale"));
  AwaitData();
  // Continue drops data that is waiting even on a stream that was never held, so only "next" is
  // read.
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
  // With limit 3: three retries are logged, then an error-level give-up with SR_ERROR, error -1
  // and count 0, and the 3 bytes are consumed. With limit 0: no retries, SR_BLOCK with count 3 and
  // error left at 7. With -1: it gives up at once and leaves "abc" in the socket.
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
      // The last retry logged is number 3, which matches the limit.
      EXPECT_TRUE(log_.Contains("Try to read again. Times:3, stream type:0"));
    }
    const auto records = log_.Records();
    const auto givenUp = std::find_if(records.begin(), records.end(), [](const auto& record) {
      return record.message == "Try to read data over max try time - failed. stream type:0";
    });
    EXPECT_EQ(c.givesUp, givenUp != records.end());
    if (givenUp != records.end()) {
      EXPECT_EQ(talk_base::LS_ERROR, givenUp->severity);
    }
    std::string left;
    // A poll read of whatever is still in the socket.
    stream_->SyncRead(buffer, 3, &count, &error, kPollSeconds, kPollMicroseconds);
    left.assign(buffer, count);
    EXPECT_EQ(c.leftInSocket, left);
  }
}

// A stream that sends much more than the connection holds to a client that does not read.
class BlockedWriteTest : public StreamTest {
 protected:
  BlockedWriteTest() {
    // The small buffers on both ends let the 4 MiB send fill the connection quickly while the
    // client does not read.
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
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration firstPass{};
    bool passEnded = false;
    std::thread peer([&] {
      // One pass of three seconds went by blocked before the peer acts; a pass twice as long
      // fails the test.
      passEnded = WaitForLog(log_, "sync write failed, block. written:", 6000);
      firstPass = std::chrono::steady_clock::now() - start;
      if (peerReads) {
        received = client_->Receive(data.size(), 5000);
      } else {
        // A break from another thread ends the write with SR_ERROR, after part of the data has
        // been written.
        stream_->BreakWait();
      }
    });
    size_t written = 0;
    int error = 0;
    const StreamResult result =
        stream_->SyncWriteAll(data.data(), static_cast<int32_t>(data.size()), &written, &error);
    peer.join();
    EXPECT_TRUE(passEnded);
    EXPECT_GE(firstPass, std::chrono::milliseconds(2900));
    EXPECT_TRUE(LoggedTogether(log_, {"socket send failed, blocked, written:", " ,stream type:0"}));
    EXPECT_TRUE(LoggedTogether(log_, {"sync write failed, block. written:", ", stream type:0"}));
    if (peerReads) {
      EXPECT_EQ(SR_SUCCESS, result);
      EXPECT_EQ(data.size(), written);
      EXPECT_TRUE(received == data);
    } else {
      EXPECT_EQ(SR_ERROR, result);
      EXPECT_GT(written, 0u);
      EXPECT_LT(written, data.size());
      EXPECT_EQ(WSAEWOULDBLOCK, error);
      EXPECT_TRUE(LoggedTogether(
          log_, {"Socket write - wait failed, error:10035, written:", ", stream type:0"}));
    }
  }
}

TEST_F(StreamTest, ReadAndWriteOnce) {
  char buffer[8];
  size_t count = 99;
  int error = 0;
  EXPECT_EQ(talk_base::SS_OPEN, stream_->GetState());
  // With nothing received, Read does not wait and returns SR_BLOCK.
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
  // After the client closes, Read reports the end of the stream with kEndOfStream.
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
  // Detach takes the socket from stream_, so the counted stream is its only owner.
  CountedStream* counted = new CountedStream(stream_->Detach(), &deleted);
  // The count starts at 0, and AddRef returns the new count. The Release that brings it to 0
  // deletes the stream.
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
          // stop_ is declared before thread_, so it is initialised before the thread reads it. The
          // destructor sets it and joins, so at most one more byte follows.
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
  // Bytes arrive every 100 ms, each well within the 5 s wait, and 1000 bytes would take about 100
  // s. Only the 800 ms deadline ends the read, with a few bytes read, between 700 ms and 3 s.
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
  // With the deadline lifted, the drip supplies 5 bytes in about 0.5 s.
  EXPECT_EQ(SR_SUCCESS, Read(5, 5, &bytes, &count, &error));
}

TEST_F(StreamTest, ContinueWithTheNetworkEventSetLeavesNoBreakBehind) {
  // A wait for the requested events leaves the network event set (the socket is writable).
  ASSERT_EQ(QvSocket::kWaitEvent, Layer(stream_->GetSocket())->WaitForRequestedEvents(1));
  ASSERT_TRUE(stream_->HoldOn());
  stream_->Continue();
  std::thread sender = SendOnceTheReaderWaits("kept");
  std::string bytes;
  size_t count = 0;
  int error = 0;
  EXPECT_EQ(SR_SUCCESS, Read(4, 5, &bytes, &count, &error));
  sender.join();
  EXPECT_EQ("kept", bytes);
}

// A socket whose every receive and send returns the same result with the same error.
class FailingSocket : public QvAsyncSocket {
 public:
  FailingSocket(SOCKET s, QvSocketManager* manager, int error, int result = -1)
      : QvAsyncSocket(s, manager), error_(error), result_(result) {
    // The socket is initialised as soon as it is constructed, before the stream attaches it.
    Initialize();
  }
  // With a script, each receive takes its next character: '-' would block, any other is the
  // one byte received.
  int Recv(void* buffer, size_t) override {
    // Runs before the result is chosen, so a test can act in the middle of the stream's read.
    if (onRecv) onRecv();
    // Only receives without a script reach Fail, so scripted receives do not add to calls.
    if (script.empty()) return Fail();
    const char next = script[0];
    script.erase(0, 1);
    if (next == '-') {
      SetError(WSAEWOULDBLOCK);
      return -1;
    }
    *static_cast<char*>(buffer) = next;
    return 1;
  }
  int Send(const void*, size_t) override {
    if (onSend) onSend();
    return Fail();
  }
  // Makes the socket's own wait find its network event set.
  void SignalNetworkEvent() { WSASetEvent(network_event_); }
  int calls = 0;
  std::function<void()> onRecv;
  std::function<void()> onSend;
  std::string script;

 private:
  // Each failing call is counted and stores error_ as the socket's error before returning result_.
  int Fail() {
    ++calls;
    SetError(error_);
    return result_;
  }
  int error_;
  int result_;
};

class FailingSocketTest : public StreamTest {
 protected:
  // The stream's socket becomes one that always fails (the accepted one is deleted).
  FailingSocket* Fail(int error, int result = -1) {
    // Attach replaces the accepted socket on stream_. The new socket registers with manager_ like
    // the others.
    FailingSocket* failing =
        new FailingSocket(::socket(AF_INET, SOCK_STREAM, 0), &manager_, error, result);
    stream_->Attach(failing);
    return failing;
  }
};

TEST_F(FailingSocketTest, NoErrorAndEinvalAreRetriedAtOnceAndBoundedOthersEndTheCall) {
  struct Case {
    int error;
    bool retried;
  };
  // For the first two codes, reads and writes retry at once: more than 1 and at most 20 calls, and
  // one "persists" log for the read. The third code ends each call after a single attempt. Every
  // case logs exactly one write error with written:0.
  const Case cases[] = {{0, true}, {22, true}, {10054, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    log_.Clear();
    FailingSocket* failing = Fail(c.error);
    char buffer[4];
    size_t count = 0;
    int error = 7;
    EXPECT_EQ(SR_ERROR, stream_->SyncRead(buffer, 4, &count, &error, 1, 0));
    EXPECT_EQ(c.error, error);
    const int readCalls = failing->calls;
    failing->calls = 0;
    EXPECT_EQ(SR_ERROR, stream_->SyncWrite("abcd", 4, &count, &error, 1, 0));
    EXPECT_EQ(c.error, error);
    for (const int calls : {readCalls, failing->calls}) {
      if (c.retried) {
        EXPECT_GT(calls, 1);
        EXPECT_LE(calls, 20);
      } else {
        EXPECT_EQ(1, calls);
      }
    }
    EXPECT_EQ(c.retried ? 1u : 0u, CountLogs(log_, "Socket read - error " +
                                                       std::to_string(c.error) + " persists"));
    EXPECT_EQ(1u, CountLogs(log_, "Socket write - write error, error:" +
                                      std::to_string(c.error) + ", written:0, stream type:0"));
  }
}

TEST_F(FailingSocketTest, AWaitThatFailsEndsTheCallWithTheSocketsError) {
  // Without a handle the socket's own wait fails at once.
  Fail(WSAEWOULDBLOCK)->Close();
  char buffer[4];
  size_t count = 99;
  int error = 0;
  EXPECT_EQ(SR_ERROR, stream_->SyncRead(buffer, 4, &count, &error, 1, 0));
  EXPECT_EQ(WSAEWOULDBLOCK, error);
  EXPECT_EQ(0u, count);
  error = 0;
  EXPECT_EQ(SR_ERROR, stream_->SyncWrite("abcd", 4, &count, &error, 1, 0));
  EXPECT_EQ(WSAEWOULDBLOCK, error);
  EXPECT_TRUE(log_.Contains("Socket write - wait failed, error:10035, written:0, stream type:0"));
}

TEST_F(FailingSocketTest, AReadWokenByDataAfterHoldOnOrCloseEndsWithoutReceivingAgain) {
  struct Case {
    const char* name;
    void (QvStream::*stop)();
    StreamResult result;
    bool logged;
  };
  const Case cases[] = {
      {"hold on", nullptr, SR_BLOCK, true},
      {"close", &QvStream::Close, SR_ERROR, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    // A stream with no socket, neither held nor closed, so the earlier stream's state cannot leak
    // into this case.
    stream_.reset(new QvLanStream(nullptr));  // neither held nor closed
    FailingSocket* failing = Fail(WSAEWOULDBLOCK);
    // Between the read's start and its wait, with readable data signalled.
    bool stopped = false;
    failing->onRecv = [&] {
      // Acts on the first receive only. The event that is signalled then wakes the read's wait.
      if (stopped) return;
      stopped = true;
      if (c.stop) {
        (stream_.get()->*c.stop)();
      } else {
        stream_->HoldOn();
      }
      failing->SignalNetworkEvent();
    };
    char buffer[4];
    size_t count = 99;
    int error = 0;
    EXPECT_EQ(c.result, stream_->SyncRead(buffer, 4, &count, &error, 1, 0));
    EXPECT_EQ(WSAEWOULDBLOCK, error);
    // Exactly one receive shows that the woken read ended without receiving again.
    EXPECT_EQ(1, failing->calls);
    EXPECT_EQ(c.logged, log_.Contains("Stream has hold on, stream type:0"));
  }
}

TEST_F(FailingSocketTest, APassThatGetsBytesStartsTheRetriesAnew) {
  // Passes with a limit of two: nothing, "a" (then a poll), nothing, "b".
  Fail(0)->script = "-a--b";
  char buffer[2];
  size_t count = 0;
  int error = 0;
  EXPECT_EQ(SR_SUCCESS, stream_->SyncReadAll(buffer, 2, &count, &error, 2, kPollSeconds,
                                             kPollMicroseconds));
  EXPECT_EQ(2u, count);
  EXPECT_EQ("ab", std::string(buffer, 2));
  EXPECT_EQ(2u, CountLogs(log_, "Try to read again. Times:1, stream type:0"));
}

TEST_F(BlockedWriteTest, SyncWriteAllThatIsHeldDuringAPassReturnsBlocked) {
  // Held while a pass waits out its time-out, without the break that would end the wait.
  FailingSocket* failing =
      new FailingSocket(::socket(AF_INET, SOCK_STREAM, 0), &manager_, WSAEWOULDBLOCK);
  stream_->Attach(failing);
  bool held = false;
  // On the first send, the stream is held and the break is cleared at once, so the pass runs to
  // its time-out. The write must still return SR_BLOCK with nothing written and no blocked-pass
  // log.
  failing->onSend = [&] {
    if (held) return;
    held = true;
    stream_->HoldOn();
    failing->ResetBreakEvent();
  };
  size_t written = 99;
  int error = 0;
  EXPECT_EQ(SR_BLOCK, stream_->SyncWriteAll("abcd", 4, &written, &error));
  EXPECT_EQ(0u, written);
  EXPECT_EQ(0u, CountLogs(log_, "sync write failed, block. written:"));
}

TEST_F(FailingSocketTest, SyncReadAllCountsAnInterruptedPassAsAnEmptyOne) {
  // Error 4 is counted as an empty pass. Three retries are logged, and then the call gives up with
  // error -1.
  Fail(4);
  char buffer[4];
  size_t count = 99;
  int error = 0;
  EXPECT_EQ(SR_ERROR, stream_->SyncReadAll(buffer, 4, &count, &error, 3, 1, 0));
  EXPECT_EQ(-1, error);
  EXPECT_EQ(0u, count);
  EXPECT_EQ(3u, CountLogs(log_, "Try to read again. Times:"));
}

TEST_F(FailingSocketTest, ReadResultOfOneReceive) {
  struct Case {
    const char* name;
    int result;
    int error;
    size_t length;
    StreamResult expected;
    int storedError;
  };
  // A single receive maps to a result. 0 with a length gives SR_EOS, and 0 with no length gives
  // SR_SUCCESS. A would-block gives SR_BLOCK and a reset gives SR_ERROR. The stored error changes
  // only for the reset, and count changes only on success.
  const Case cases[] = {
      {"nothing for a length", 0, 0, 4, talk_base::SR_EOS, 7},
      {"nothing for no length", 0, 0, 0, SR_SUCCESS, 7},
      {"would block", -1, WSAEWOULDBLOCK, 4, SR_BLOCK, 7},
      {"reset", -1, WSAECONNRESET, 4, SR_ERROR, WSAECONNRESET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fail(c.error, c.result);
    char buffer[4];
    size_t count = 99;
    int error = 7;
    EXPECT_EQ(c.expected, stream_->Read(buffer, c.length, &count, &error));
    EXPECT_EQ(c.storedError, error);
    EXPECT_EQ(c.expected == SR_SUCCESS ? 0u : 99u, count);
  }
}

TEST_F(BlockedWriteTest, DeadlineBoundsAWriteThatThePeerNeverReads) {
  const std::string data = Pattern(4 << 20);
  // The 1.5 s deadline is shorter than one 3 s pass, so the write ends blocked after a single
  // pass, within 2.9 s.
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

// Records what the stream's event signal carries.
class EventRecorder : public sigslot::has_slots<> {
 public:
  void OnEvent(talk_base::StreamInterface*, int events, int error) {
    seen.emplace_back(events, error);
  }
  std::vector<std::pair<int, int>> seen;
};

TEST_F(StreamTest, SocketSignalsArriveAsStreamEventBits) {
  talk_base::AsyncSocket* socket = stream_->GetSocket();
  EventRecorder recorder;
  stream_->SignalEvent.connect(&recorder, &EventRecorder::OnEvent);
  socket->SignalReadEvent(socket);
  socket->SignalWriteEvent(socket);
  socket->SignalConnectEvent(socket);
  socket->SignalCloseEvent(socket, WSAECONNRESET);
  // Read gives 2, write 4, close 8 with its error. Connect gives 7, which is SE_OPEN + SE_READ +
  // SE_WRITE = 1 + 2 + 4, as the values test below shows.
  const std::vector<std::pair<int, int>> expected = {{2, 0}, {4, 0}, {7, 0}, {8, WSAECONNRESET}};
  EXPECT_EQ(expected, recorder.seen);
}

TEST_F(StreamTest, HeldStreamLogsEachEventByItsExactBits) {
  ASSERT_TRUE(stream_->HoldOn());
  const std::string tag = "QvLanStream::HoldOnStreamEvent: ";
  struct Case {
    int events;
    const char* line;  // null: nothing logged
  };
  // Only the exact values 2, 4, 7 and 8 are logged while held. 1 alone, and other combinations
  // such as 3, 6 and 10, log nothing.
  const Case cases[] = {
      {2, "HoldOn SE_READ"}, {4, "SSR SE_WRITE"}, {7, "SSR OPEN"}, {8, "SSR SE_CLOSE"},
      {1, nullptr},          {3, nullptr},        {6, nullptr},    {10, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.events);
    log_.Clear();
    stream_->SignalEvent(stream_.get(), c.events, 0);
    std::vector<talk_base::LogRecord> held;
    for (const talk_base::LogRecord& record : log_.Records()) {
      if (record.message.find("HoldOnStreamEvent") != std::string::npos) held.push_back(record);
    }
    ASSERT_EQ(c.line ? 1u : 0u, held.size());
    if (c.line) {
      EXPECT_EQ(tag + c.line, held[0].message);
      EXPECT_EQ(talk_base::LS_INFO, held[0].severity);
    }
  }
}

TEST(StreamValuesTest, ResultsStatesAndEventBitsKeepTheirNumbers) {
  // These numeric values are part of what the stream reports, so they must stay fixed.
  const std::pair<int, int> values[] = {
      {talk_base::SR_ERROR, 0}, {talk_base::SR_SUCCESS, 1}, {talk_base::SR_BLOCK, 2},
      {talk_base::SR_EOS, 3},   {talk_base::SS_CLOSED, 0},  {talk_base::SS_OPENING, 1},
      {talk_base::SS_OPEN, 2},  {talk_base::SE_OPEN, 1},    {talk_base::SE_READ, 2},
      {talk_base::SE_WRITE, 4}, {talk_base::SE_CLOSE, 8},
  };
  for (const auto& value : values) {
    EXPECT_EQ(value.second, value.first);
  }
}

TEST_F(StreamTest, AttributesAndAddressKeepWhatWasSet) {
  uint8_t first = 9;
  uint8_t second = 9;
  stream_->GetAttributes(&first, &second);
  EXPECT_EQ(0, first);
  EXPECT_EQ(0, second);
  EXPECT_EQ("0.0.0.0", stream_->GetAddress());
  stream_->SetAttributes(1, 2);
  stream_->SetAddress("10.1.2.3");
  stream_->GetAttributes(&first, &second);
  EXPECT_EQ(1, first);
  EXPECT_EQ(2, second);
  EXPECT_EQ("10.1.2.3", stream_->GetAddress());
}

// A stream over a new socket of the manager, not yet connected.
class ConnectTest : public StreamTest {
 protected:
  // No listener or client is made. Each call replaces stream_ with one over a fresh, unconnected
  // socket.
  void SetUp() override { stream_.reset(new QvLanStream(manager_.CreateAsyncSocket(SOCK_STREAM))); }

  StreamResult ConnectTo(int port, int32_t seconds, int* error) {
    // seconds is the connect wait; the microseconds are always 0.
    return stream_->Connect(talk_base::SocketAddress("127.0.0.1", port), error, seconds, 0);
  }
};

TEST_F(ConnectTest, ConnectsToAListenerAndTimesOutOnOneThatNeverAnswers) {
  listening_.reset(manager_.CreateAsyncSocket(SOCK_STREAM));
  ASSERT_EQ(0, listening_->Bind(talk_base::SocketAddress("127.0.0.1", 0)));
  ASSERT_EQ(0, listening_->Listen(5));
  int error = 0;
  EXPECT_EQ(SR_SUCCESS, ConnectTo(listening_->GetLocalAddress().port(), 5, &error));

  StuckListener stuck;
  ASSERT_TRUE(stuck.full());
  SetUp();
  const auto start = std::chrono::steady_clock::now();
  // A connect to the stuck listener never completes. After the 1 s wait it returns SR_BLOCK and
  // leaves the stream in SS_OPENING.
  EXPECT_EQ(SR_BLOCK, ConnectTo(stuck.port(), 1, &error));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
  EXPECT_EQ(talk_base::SS_OPENING, stream_->GetState());

  // A break ends the wait, not the connect: the connect goes on.
  SetUp();
  // The break is set before the connect. It ends the connect's wait as SR_SUCCESS even though the
  // handshake is still pending.
  stream_->BreakWait();
  EXPECT_EQ(SR_SUCCESS, ConnectTo(stuck.port(), 5, &error));
  EXPECT_EQ(talk_base::SS_OPENING, stream_->GetState());
}

TEST_F(ConnectTest, ZeroTimeoutWaitsTheDefaultFifteenSeconds) {
  StuckListener stuck;
  ASSERT_TRUE(stuck.full());
  // A break ends the wait as connected: one that outlasts the default by far shows as success.
  Watchdog watchdog(std::chrono::seconds(18), [&] { stream_->BreakWait(); });
  const auto start = std::chrono::steady_clock::now();
  int error = 0;
  EXPECT_EQ(SR_BLOCK, ConnectTo(stuck.port(), 0, &error));
  const auto waited = std::chrono::steady_clock::now() - start;
  watchdog.Disarm();
  EXPECT_GE(waited, std::chrono::milliseconds(14900));
}

TEST_F(BlockedWriteTest, SetTimeoutSetsTheDefaultReadAndWriteWaits) {
  // A timeout of 1 replaces the default waits, which 0-second calls then use.
  stream_->SetTimeout(1);
  // Data or a break that comes after a much longer wait would end the call otherwise.
  Watchdog sender(std::chrono::seconds(4), [&] { client_->Send("abcd"); });
  char buffer[4];
  size_t count = 0;
  int error = 0;
  EXPECT_EQ(SR_BLOCK, stream_->SyncRead(buffer, 4, &count, &error, 0, 0));
  sender.Disarm();
  EXPECT_EQ(WSAEWOULDBLOCK, error);

  const std::string data = Pattern(4 << 20);
  // The break at 4 s would end a longer write, so SR_BLOCK with partial progress shows that the 1
  // s wait applied. The logged count must match count.
  Watchdog breaker(std::chrono::seconds(4), [&] { stream_->BreakWait(); });
  EXPECT_EQ(SR_BLOCK,
            stream_->SyncWrite(data.data(), static_cast<int32_t>(data.size()), &count, &error, 0, 0));
  breaker.Disarm();
  EXPECT_GT(count, 0u);
  EXPECT_LT(count, data.size());
  EXPECT_TRUE(LoggedTogether(
      log_, {"socket send failed, blocked, written:" + std::to_string(count), " ,stream type:0"}));

  // A direct write whose wait a break ends keeps the socket's last error.
  stream_->BreakWait();
  error = 0;
  EXPECT_EQ(SR_ERROR,
            stream_->SyncWrite(data.data(), static_cast<int32_t>(data.size()), &count, &error, -1, 0));
  EXPECT_EQ(WSAEWOULDBLOCK, error);
  EXPECT_LT(count, data.size());
  EXPECT_TRUE(log_.Contains("Socket write - wait failed, error:10035, written:" +
                            std::to_string(count) + ", stream type:0"));
}

}  // namespace
