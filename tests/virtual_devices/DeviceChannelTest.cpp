// The channel of an audio device against a recording kernel-streaming control: the event
// handles it hands over, the callbacks their signals produce, and the references it holds.
#include "virtual_devices/DeviceChannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "MorvaneFixture.h"

namespace {

// Counts references without ever freeing itself, so it can live on the stack and a test can read
// the count after a channel is gone; each property request is kept as copies of its property and
// data bytes.
struct RecordingControl : IKsControl {
  struct Request {
    std::vector<uint8_t> property;
    std::vector<uint8_t> data;
  };

  // Refuses every interface, so the channel can use the control only through the pointer it was
  // given.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  // Reports answer bytes for each request and fails when that exceeds the caller's buffer: answer
  // 40 with a 64-byte buffer succeeds and reports 40, while answer 40 with 16 bytes returns
  // E_FAIL.
  HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data, ULONG dataLength,
                                       ULONG* returned) override {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(property);
    const uint8_t* payload = static_cast<const uint8_t*>(data);
    requests.push_back({std::vector<uint8_t>(bytes, bytes + propertyLength),
                        std::vector<uint8_t>(payload, payload + dataLength)});
    *returned = answer;
    return answer > dataLength ? E_FAIL : S_OK;
  }
  HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD, ULONG, LPVOID, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG*) override { return E_NOTIMPL; }

  ULONG references = 1;
  ULONG answer = 0;
  std::vector<Request> requests;
};

// Reads the bytes at offsets 24 and 25 of a recorded property as a little-endian number: bytes
// 0x0A and 0x00 give 10.
uint32_t NodeOf(const RecordingControl::Request& request) {
  return request.property[24] | request.property[25] << 8;
}

// Reads the i-th 8-byte little-endian value of the record as a handle; for i = 2 it reads bytes 16
// to 23, with byte 23 the most significant.
HANDLE HandleAt(const std::vector<uint8_t>& record, int i) {
  uint64_t value = 0;
  for (int b = 7; b >= 0; --b) value = value << 8 | record[8 * i + b];
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

TEST(DeviceChannelTest, HandsTheEventsToBothNodesAndTurnsSignalsIntoCallbacks) {
  RecordingControl control;
  EventLog log;
  {
    DeviceChannel channel(DEVICE_KIND_SPEAKER, nullptr, &control, 5, &log);
    ASSERT_TRUE(channel.Start());
    ASSERT_EQ(control.requests.size(), 2u);
    EXPECT_EQ(NodeOf(control.requests[0]), 10u);
    EXPECT_EQ(NodeOf(control.requests[1]), 11u);
    // The shared 24-byte record holds three such values, read back below as handles 0 to 2.
    ASSERT_EQ(control.requests[0].data.size(), 24u);
    EXPECT_EQ(control.requests[0].data, control.requests[1].data);
    std::vector<uint8_t> record = control.requests[0].data;

    // Before a callback is stored a signal is consumed without effect. A look that finds it
    // still set takes it back, so it is set again for a longer pause.
    HANDLE first = HandleAt(record, 0);
    SetEvent(first);
    // Pauses double from 50 ms; a signal still set after the 3200 ms pause gets one more pause of
    // 6400 ms before the assertion fails, about 12.75 s in all.
    for (int pauseMs = 50;; pauseMs *= 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      if (WaitForSingleObject(first, 0) == WAIT_TIMEOUT) break;
      ASSERT_LT(pauseMs, 5000) << "the channel never took the signal";
      SetEvent(first);
    }
    EXPECT_EQ(channel.GetMediaStartTime(), 0);

    channel.SetCallback(&EventLog::Callback, true);
    // The third handle's signal is reported with eventIndex 2, along with the kind and index the
    // channel was built with, and it sets the media start time.
    SetEvent(HandleAt(record, 2));
    ASSERT_TRUE(log.WaitFor(1, 5000));
    EXPECT_EQ(log.Events()[0].kind, DEVICE_KIND_SPEAKER);
    EXPECT_EQ(log.Events()[0].index, 5);
    EXPECT_EQ(log.Events()[0].eventIndex, 2);
    EXPECT_NE(channel.GetMediaStartTime(), 0);

    // With false stored, a signal on the second handle must add no second entry within 100 ms.
    channel.SetCallback(&EventLog::Callback, false);
    SetEvent(HandleAt(record, 1));
    EXPECT_FALSE(log.WaitFor(2, 100));
  }
  EXPECT_EQ(control.references, 0u);  // the channel's reference went with it
}

TEST(DeviceChannelTest, AudioRequestsGoToNodeSevenAndNine) {
  RecordingControl control;
  DeviceChannel channel(DEVICE_KIND_SPEAKER, nullptr, &control, 0, nullptr);
  uint8_t buffer[64] = {};
  uint32_t received = 99;
  control.answer = 40;
  EXPECT_TRUE(channel.PullAudio(buffer, sizeof buffer, &received));
  EXPECT_EQ(received, 40u);
  // The answer goes back to 0 before the 16-byte push, because 40 would exceed that buffer and
  // fail the push.
  control.answer = 0;
  EXPECT_TRUE(channel.PushAudio(buffer, 16));
  uint8_t format[18];
  EXPECT_TRUE(channel.GetAudioFormat(format));
  ASSERT_EQ(control.requests.size(), 3u);
  EXPECT_EQ(NodeOf(control.requests[0]), 7u);
  EXPECT_EQ(control.requests[0].property[20], 1);  // get
  EXPECT_EQ(NodeOf(control.requests[1]), 7u);
  EXPECT_EQ(control.requests[1].property[20], 2);  // set
  EXPECT_EQ(control.requests[1].data.size(), 16u);
  EXPECT_EQ(NodeOf(control.requests[2]), 9u);
  EXPECT_EQ(control.requests[2].data.size(), 18u);
  // A channel without a filter has no camera requests.
  EXPECT_FALSE(channel.PushImage(buffer, sizeof buffer, 0));
  EXPECT_FALSE(channel.GetImageFormat(buffer));
}

TEST(DeviceChannelTest, AChannelThatNeverStartedIsDestroyedCleanly) {
  RecordingControl control;
  { DeviceChannel channel(DEVICE_KIND_MICROPHONE, nullptr, &control, 0, nullptr); }
  EXPECT_EQ(control.references, 0u);
  // With no control, PullAudio fails but still zeroes the count that was given as 5, and Start
  // succeeds without a control.
  DeviceChannel bare(DEVICE_KIND_CAMERA, nullptr, nullptr, 0, nullptr);
  uint32_t received = 5;
  EXPECT_FALSE(bare.PullAudio(nullptr, 4, &received));
  EXPECT_EQ(received, 0u);
  EXPECT_TRUE(bare.Start());  // only the thread
}

}  // namespace
