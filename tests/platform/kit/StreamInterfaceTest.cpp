/*
 * Tests WriteAll's loop over partial writes and PostEvent's deferred emission of SignalEvent.
 * ChunkStream appends at most chunk bytes per Write to text, and it reports error 28 once limit
 * bytes are held. EventWatcher records the arguments of each SignalEvent it receives.
 */
#include <talk_base/StreamInterface.h>
#include <talk_base/Thread.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talk_base {
namespace {

// Takes at most `chunk` bytes per write and fails once `limit` bytes are stored.
class ChunkStream : public StreamInterface {
 public:
  ChunkStream(size_t chunk, size_t limit) : chunk_(chunk), limit_(limit) {}
  StreamResult Write(const void* data, size_t len, size_t* written, int* error) override {
    // The limit is checked before appending, so a write can pass it: with chunk 3 and limit 5,
    // writes store 3 and then 6 bytes, and only the third fails.
    if (text.size() >= limit_) {
      if (error) *error = 28;
      return SR_ERROR;
    }
    // A chunk of 0 gives success with nothing written.
    const size_t n = len < chunk_ ? len : chunk_;
    text.append(static_cast<const char*>(data), n);
    if (written) *written = n;
    return SR_SUCCESS;
  }
  void Close() override {}
  std::string text;

 private:
  size_t chunk_;
  size_t limit_;
};

TEST(StreamInterfaceTest, WriteAllCollectsPartialWritesAndStopsAtTheFirstFailure) {
  ChunkStream whole(3, 100);
  size_t written = 0;
  EXPECT_EQ(SR_SUCCESS, whole.WriteAll("abcdefgh", 8, &written, nullptr));
  EXPECT_EQ(8u, written);
  EXPECT_EQ("abcdefgh", whole.text);

  ChunkStream full(3, 5);
  int error = 0;
  EXPECT_EQ(SR_ERROR, full.WriteAll("abcdefgh", 8, &written, &error));
  // Written counts the 6 bytes stored before the failure, and the stream's error code is passed
  // through.
  EXPECT_EQ(6u, written);
  EXPECT_EQ(28, error);

  ChunkStream stuck(0, 100);  // accepts nothing: the loop must end
  // A write that makes no progress yields SR_BLOCK instead of looping forever.
  EXPECT_EQ(SR_BLOCK, stuck.WriteAll("ab", 2, &written, nullptr));
  EXPECT_EQ(0u, written);
}

class EventWatcher : public sigslot::has_slots<> {
 public:
  void OnEvent(StreamInterface* stream, int events, int error) {
    seen.push_back({stream, events, error});
  }
  struct Seen {
    StreamInterface* stream;
    int events;
    int error;
  };
  std::vector<Seen> seen;
};

TEST(StreamInterfaceTest, PostedEventIsEmittedOnTheThreadsLoop) {
  ChunkStream stream(1, 1);
  EventWatcher watcher;
  stream.SignalEvent.connect(&watcher, &EventWatcher::OnEvent);
  EXPECT_EQ(SS_OPEN, stream.GetState());
  // ChunkStream has no Read of its own; the inherited one is expected to fail even with null
  // arguments.
  EXPECT_EQ(SR_ERROR, stream.Read(nullptr, 0, nullptr, nullptr));

  stream.PostEvent(Thread::Current(), SE_READ | SE_WRITE, 5);
  // PostEvent only queues the event; it is emitted once the named thread processes its messages.
  EXPECT_TRUE(watcher.seen.empty());
  Thread::Current()->ProcessMessages(0);

  ASSERT_EQ(1u, watcher.seen.size());
  EXPECT_EQ(&stream, watcher.seen[0].stream);
  EXPECT_EQ(SE_READ | SE_WRITE, watcher.seen[0].events);
  EXPECT_EQ(5, watcher.seen[0].error);
}

TEST(StreamInterfaceTest, EventsOfADestroyedStreamAreDropped) {
  EventWatcher watcher;
  {
    ChunkStream stream(1, 1);
    stream.SignalEvent.connect(&watcher, &EventWatcher::OnEvent);
    stream.PostEvent(Thread::Current(), SE_CLOSE, 0);
  }
  // The stream died before this processing, so its queued event must not reach the watcher.
  Thread::Current()->ProcessMessages(0);
  EXPECT_TRUE(watcher.seen.empty());
}

}  // namespace
}  // namespace talk_base
