// Virtual microphones and speakers through the library's exports, and the driver events that
// reach the caller's callback.
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MorvaneFixture.h"

namespace {

class MorvaneAudioTest : public MorvaneFixture {
 protected:
  // Every test starts initialised with base 101, with 8000 to 48000 Hz and 1 to 2 channels stored
  // as the audio ranges.
  void SetUp() override {
    MorvaneFixture::SetUp();
    Init(101);
    ASSERT_EQ(morvane_.SetupAudioFormatRange(8000, 48000), 1);
    ASSERT_EQ(morvane_.SetupAudioChannelRange(1, 2), 1);
  }

  // Byte i is i * 31 + seed, truncated to 8 bits, so different seeds give different buffers of the
  // same size.
  static std::vector<uint8_t> Pattern(size_t size, int seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed);
    return bytes;
  }
};

TEST_F(MorvaneAudioTest, MicrophoneTakesAudioAndSpeakerGivesIt) {
  ASSERT_EQ(morvane_.ActivateDevice(2, 0, "Desk Mic", nullptr, nullptr), 1);
  ASSERT_EQ(morvane_.ActivateDevice(4, 0, "Desk Speaker", nullptr, nullptr), 1);
  EXPECT_EQ(morvane_.GetNumDevices(2), 1);
  EXPECT_EQ(morvane_.GetNumDevices(4), 1);
  // Kind 2 is the microphone and kind 4 the speaker; index 0 maps to serial 101 + 16 = 117 for the
  // microphone and 101 + 32 = 133 for the speaker.
  EXPECT_EQ(devices_.AudioEndpointBySerial(117, 1)->description, "Desk Mic");
  EXPECT_EQ(devices_.AudioEndpointBySerial(133, 0)->description, "Desk Speaker");

  std::vector<uint8_t> spoken = Pattern(4800, 1);
  ASSERT_EQ(morvane_.PushAudio(0, spoken.data(), static_cast<uint32_t>(spoken.size())), 1);
  EXPECT_EQ(devices_.ReadMicrophoneAudio(117), spoken);

  std::vector<uint8_t> rendered = Pattern(1920, 2);
  devices_.RenderToSpeaker(133, rendered);
  std::vector<uint8_t> pulled(4096);
  uint32_t received = 0;
  ASSERT_EQ(morvane_.PullAudio(0, pulled.data(), static_cast<uint32_t>(pulled.size()), &received), 1);
  ASSERT_EQ(received, rendered.size());
  pulled.resize(received);
  EXPECT_EQ(pulled, rendered);

  // 18 bytes is the size of WAVEFORMATEX. The speaker's sample rate in bytes 4 to 7 reads as the
  // top of the range, 48000.
  uint8_t mic[18] = {}, speaker[18] = {};
  EXPECT_EQ(morvane_.GetMicFormat(0, mic), 1);
  EXPECT_EQ(morvane_.GetSpkFormat(0, speaker), 1);
  // The driver's WAVEFORMATEX, built from the stored ranges.
  EXPECT_EQ(mic[0] | mic[1] << 8, 1);  // WAVE_FORMAT_PCM
  EXPECT_EQ(speaker[4] | speaker[5] << 8 | speaker[6] << 16, 48000);
  EXPECT_EQ(morvane_.GetMicFormat(1, mic), -1);
  EXPECT_EQ(morvane_.GetSpkFormat(1, speaker), -1);

  // Each export looks only at its own kind, and at nothing without bytes.
  EXPECT_EQ(morvane_.PushAudio(0, spoken.data(), 0), -1);
  EXPECT_EQ(morvane_.PullAudio(0, pulled.data(), 0, &received), -1);
  // Index 1 has no active device, so these calls fail, and PullAudio leaves received at the 77 set
  // before it.
  EXPECT_EQ(morvane_.PushAudio(1, spoken.data(), 4), -1);
  received = 77;
  EXPECT_EQ(morvane_.PullAudio(1, pulled.data(), 4, &received), -1);
  EXPECT_EQ(received, 77u);

  EXPECT_EQ(morvane_.DeactivateDevice(2, 0), 1);
  EXPECT_EQ(morvane_.DeactivateDevice(4, 0), 1);
  // Once deactivated, the index refuses audio, and both serials are gone from the bus.
  EXPECT_EQ(morvane_.PushAudio(0, spoken.data(), 4), -1);
  EXPECT_FALSE(devices_.Present(117));
  EXPECT_FALSE(devices_.Present(133));
}

TEST_F(MorvaneAudioTest, DriverEventsReachTheCallbackWithTheMediaStartTime) {
  EventLog log;
  ASSERT_EQ(morvane_.ActivateDevice(2, 3, nullptr, &EventLog::Callback, &log), 1);
  int64_t start = -1;
  ASSERT_EQ(morvane_.GetMediaStartTime(2, 3, &start), 1);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(morvane_.GetMediaStartTime(4, 3, &start), -1);

  // timeGetTime counts milliseconds; multiplying by 10000 gives 100-ns units, the unit the start
  // time is checked against on both sides.
  int64_t before = static_cast<int64_t>(timeGetTime()) * 10000;
  ASSERT_TRUE(devices_.SignalEvent(120, 1));
  ASSERT_TRUE(log.WaitFor(1, 5000));
  // Serial 120 is the microphone of index 3 (101 + 16 + 3). The stream-start report reaches the
  // callback as event index 0 and moves the start time from 0 into the measured window.
  ASSERT_TRUE(devices_.ReportStreamStart(120));
  ASSERT_TRUE(log.WaitFor(2, 5000));
  std::vector<EventLog::Event> events = log.Events();
  EXPECT_EQ(events[0].kind, 2);
  EXPECT_EQ(events[0].index, 3);
  EXPECT_EQ(events[0].eventIndex, 1);
  EXPECT_EQ(events[0].context, &log);
  EXPECT_EQ(events[1].eventIndex, 0);
  ASSERT_EQ(morvane_.GetMediaStartTime(2, 3, &start), 1);
  EXPECT_GE(start, before);
  EXPECT_LE(start, static_cast<int64_t>(timeGetTime()) * 10000);
  EXPECT_EQ(morvane_.DeactivateDevice(2, 3), 1);
}

TEST_F(MorvaneAudioTest, DeactivationWaitsForARunningCallback) {
  EventLog log;
  // The callback blocks for 300 ms, so DeactivateDevice is called while it is still running.
  log.blockMs = 300;
  ASSERT_EQ(morvane_.ActivateDevice(4, 0, nullptr, &EventLog::Callback, &log), 1);
  ASSERT_TRUE(devices_.SignalEvent(133, 2));
  ASSERT_TRUE(log.WaitForStart(1, 5000));  // the callback is running
  EXPECT_EQ(morvane_.DeactivateDevice(4, 0), 1);
  // The callback had finished before the device went.
  EXPECT_EQ(log.Events().size(), 1u);
  // After deactivation, a new signal either fails or never reaches the callback within 300 ms.
  EXPECT_FALSE(devices_.SignalEvent(133, 2) && log.WaitFor(2, 300));
}

TEST_F(MorvaneAudioTest, FreeReleasesEveryActiveDevice) {
  EventLog log;
  ASSERT_EQ(morvane_.ActivateDevice(2, 0, nullptr, &EventLog::Callback, &log), 1);
  ASSERT_EQ(morvane_.ActivateDevice(4, 5, nullptr, &EventLog::Callback, &log), 1);
  devices_.ClearRequests(machine::Driver::kBus);
  // Free unplugs all 16 indices, active or not. Byte 4 of each record is the low byte of its
  // serial, so the last one is 101 + 32 + 15 = 148.
  EXPECT_EQ(morvane_.Free(), 1);
  initialised_ = false;
  EXPECT_EQ(morvane_.GetNumDevices(2), 0);
  EXPECT_EQ(morvane_.GetNumDevices(4), 0);
  EXPECT_FALSE(devices_.Present(117));
  // Serial 138 is the speaker of index 5, that is 101 + 32 + 5.
  EXPECT_FALSE(devices_.Present(138));
  // 48 unplugs: for each index the camera, microphone and speaker serial.
  std::vector<machine::DriverRequest> requests = BusRequests();
  ASSERT_EQ(requests.size(), 48u);
  EXPECT_EQ(requests[0].data[4], 101);
  EXPECT_EQ(requests[1].data[4], 117);
  EXPECT_EQ(requests[2].data[4], 133);
  EXPECT_EQ(requests[47].data[4], 148);
  devices_.SignalEvent(117, 0);
  EXPECT_FALSE(log.WaitFor(1, 200));
  // Usable again after another Init.
  Init(101);
  EXPECT_EQ(morvane_.ActivateDevice(2, 0, nullptr, nullptr, nullptr), 1);
}

TEST_F(MorvaneAudioTest, AnotherBaseWhileActiveMovesLaterUnplugsToItsSerials) {
  ASSERT_EQ(morvane_.ActivateDevice(2, 0, nullptr, nullptr, nullptr), 1);
  Init(200);
  devices_.ClearRequests(machine::Driver::kBus);
  // The unplug uses the new base, 200 + 16 = 216, so the microphone at 117 stays plugged in.
  EXPECT_EQ(morvane_.DeactivateDevice(2, 0), 1);
  ASSERT_EQ(BusRequests().size(), 1u);
  EXPECT_EQ(BusRequests()[0].data[4], 216);
  EXPECT_TRUE(devices_.Present(117));
  Init(101);
  // Index 0 is no longer active, so the call returns -1, but it still sends the unplug for 117.
  EXPECT_EQ(morvane_.DeactivateDevice(2, 0), -1);  // not active, still unplugged
  EXPECT_FALSE(devices_.Present(117));
}

TEST_F(MorvaneAudioTest, AnActiveIndexIsNotActivatedAgain) {
  ASSERT_EQ(morvane_.ActivateDevice(4, 1, "Speaker", nullptr, nullptr), 1);
  size_t sent = BusRequests().size();
  // A second activation of an active index returns 2 and sends nothing to the bus.
  EXPECT_EQ(morvane_.ActivateDevice(4, 1, "Speaker", nullptr, nullptr), 2);
  EXPECT_EQ(BusRequests().size(), sent);
  EXPECT_EQ(morvane_.DeactivateDevice(4, 1), 1);
}

TEST_F(MorvaneAudioTest, AnEndpointThatNeverAppearsGivesMinusFour) {
  // With an hour's install delay, the speaker is plugged into the bus but its endpoint never
  // appears.
  devices_.SetInstallDelay(3600 * 1000);
  EXPECT_EQ(morvane_.ActivateDevice(4, 0, "Speaker", nullptr, nullptr), -4);
  EXPECT_TRUE(devices_.BusDeviceBySerial(133).has_value());  // plugged in, never installed
  EXPECT_EQ(morvane_.GetNumDevices(4), 0);
  EXPECT_EQ(morvane_.DeactivateDevice(4, 0), -1);
}

}  // namespace
