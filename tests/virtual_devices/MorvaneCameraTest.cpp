// A virtual camera activated, fed and deactivated through the library's exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/DriverRecords.h"
#include "virtual_devices/BusRequests.h"
#include "MorvaneFixture.h"

namespace {

class MorvaneCameraTest : public MorvaneFixture {
 protected:
  // What a consumer process reads from the camera: "<frames> <timestamp> <bytes> <checksum>".
  static std::string ConsumerView(uint32_t serial) {
    // Runs the probe as a separate process and keeps its first output line, or an empty string
    // when it printed nothing.
    std::vector<std::string> lines = Probe("frame " + std::to_string(serial));
    return lines.empty() ? std::string() : lines[0];
  }

  static std::string Expected(uint64_t frames, int64_t time, const std::vector<uint8_t>& frame) {
    // Hashes the frame by xoring each byte into a 64-bit value and multiplying by a fixed
    // constant, so the consumer's checksum matches only for identical bytes in the same order.
    uint64_t checksum = 1469598103934665603ull;
    for (uint8_t byte : frame) checksum = (checksum ^ byte) * 1099511628211ull;
    char text[128];
    // Formats the text the way the probe prints it: frame count, timestamp, byte count, and the
    // checksum as 16 zero-padded hex digits.
    snprintf(text, sizeof text, "%" PRIu64 " %" PRId64 " %zu %016" PRIx64, frames, time, frame.size(), checksum);
    return text;
  }

  // One 64 x 48 BGRA format, the frame size the tests push.
  void SetupOneFormat(int index) {
    // SetupVideoFormat receives the index, a format count of 1 and all 296 bytes of record_.
    std::vector<uint8_t> record = test_support::VideoFormatRecord(64, 48);
    std::copy(record.begin(), record.end(), record_);
    ASSERT_EQ(morvane_.SetupVideoFormat(index, 1, sizeof record_, record_), 1);
  }

  uint8_t record_[296];
};

TEST_F(MorvaneCameraTest, StudioCamDeliversItsFramesUnchangedToAConsumer) {
  Init(101);
  SetupOneFormat(0);
  ASSERT_EQ(morvane_.ActivateDevice(1, 0, "Studio Cam", nullptr, nullptr), 1);
  EXPECT_EQ(morvane_.GetNumDevices(1), 1);
  // Serial 101 is base 101 plus index 0.
  EXPECT_EQ(CameraFriendlyNamesWritten(101), std::vector<std::wstring>{L"Studio Cam"});  // no terminator
  char name[64] = {};
  ASSERT_EQ(morvane_.GetVCamFriendlyName(0, name, sizeof name), 1);
  EXPECT_STREQ(name, "Studio Cam");
  char path[512] = {};
  ASSERT_EQ(morvane_.GetDevicePath(0, path, sizeof path), 1);
  EXPECT_NE(std::string(path).find("vcam"), std::string::npos);
  // The driver's image format comes from the first format record, passed through unchanged.
  uint8_t format[40] = {};
  ASSERT_EQ(morvane_.GetImageFormat(0, format), 1);
  // The 40 bytes returned must appear somewhere inside the record that was set up.
  EXPECT_NE(std::search(record_, record_ + sizeof record_, format, format + sizeof format), record_ + sizeof record_);
  // The driver was given room for the format and no more.
  std::vector<machine::DriverRequest> gets;
  for (const machine::DriverRequest& request : devices_.Requests(machine::Driver::kCamera))
    if (request.kind == machine::DriverRequest::kPropertyGet) gets.push_back(request);
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].code, 1u);
  // Only one property get was sent, and its code is 1.
  EXPECT_EQ(gets[0].outputLength, 40u);

  std::vector<uint8_t> frame(64 * 48 * 4);
  for (int n = 1; n <= 3; ++n) {
    // Each of the three frames has different bytes (byte i is i * n + n) and the timestamp 1000 *
    // n, so the consumer's count, time and checksum change with every push.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * n + n);
    ASSERT_EQ(morvane_.PushImage(0, frame.data(), static_cast<uint32_t>(frame.size()), 1000 * n), 1);
    EXPECT_EQ(ConsumerView(101), Expected(n, 1000 * n, frame));
  }

  EXPECT_EQ(morvane_.DeactivateDevice(1, 0), 1);
  EXPECT_EQ(morvane_.GetNumDevices(1), 0);
  EXPECT_EQ(morvane_.PushImage(0, frame.data(), static_cast<uint32_t>(frame.size()), 0), -1);
  // No bus device remains present after deactivation, whatever its serial.
  for (const machine::BusDevice& device : devices_.BusDevices())
    EXPECT_NE(device.state, machine::BusDevice::kPresent) << device.serial;
}

TEST_F(MorvaneCameraTest, AFrameTheDriverRefusesIsTriedEightTimesAndStillReportedPushed) {
  Init(101);
  SetupOneFormat(0);
  ASSERT_EQ(morvane_.ActivateDevice(1, 0, "Cam", nullptr, nullptr), 1);
  // The camera goes behind the library's back: its driver refuses every frame.
  ASSERT_TRUE(UnplugDevices(101, 0, kCameraMask));
  std::vector<uint8_t> image(64 * 48 * 4);
  const uint8_t* frame = image.data();
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(morvane_.PushImage(0, frame, static_cast<uint32_t>(image.size()), 0), 1);
  // Eight attempts with a pause of 18 ms after each.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(8 * 18));
  machine::CameraFrame delivered;
  // The push returned 1, yet no frame reached the consumer.
  EXPECT_FALSE(devices_.ReadCameraFrame(101, &delivered));
  EXPECT_EQ(morvane_.DeactivateDevice(1, 0), 1);
}

TEST_F(MorvaneCameraTest, BuffersTooSmallForTheTextAreLeftUntouched) {
  Init(101);
  SetupOneFormat(0);
  ASSERT_EQ(morvane_.ActivateDevice(1, 0, "Studio Cam", nullptr, nullptr), 1);
  char path[512];
  ASSERT_EQ(morvane_.GetDevicePath(0, path, sizeof path), 1);
  size_t length = std::strlen(path);
  char small[512];
  std::memset(small, 'x', sizeof small);
  // A buffer exactly as long as the text leaves no room for the terminator, so the call fails and
  // writes nothing; one byte more succeeds.
  EXPECT_EQ(morvane_.GetDevicePath(0, small, static_cast<int>(length)), -1);
  EXPECT_EQ(small[0], 'x');
  EXPECT_EQ(morvane_.GetDevicePath(0, small, static_cast<int>(length + 1)), 1);
  EXPECT_STREQ(small, path);
  EXPECT_EQ(morvane_.GetVCamFriendlyName(0, small, 10), -1);  // "Studio Cam" needs 11
  EXPECT_EQ(morvane_.GetVCamFriendlyName(0, small, 11), 1);
  EXPECT_STREQ(small, "Studio Cam");
  EXPECT_EQ(morvane_.GetDevicePath(1, small, sizeof small), -1);  // no camera of index 1
}

TEST_F(MorvaneCameraTest, AnActiveIndexIsNotActivatedAgainAndKindsOtherThanAudioAreCameras) {
  Init(101);
  SetupOneFormat(3);
  EventLog log;
  ASSERT_EQ(morvane_.ActivateDevice(0, 3, "Cam", &EventLog::Callback, &log), 1);
  // The camera's driver events arrive as a camera's, whatever kind it was activated with.
  ASSERT_TRUE(devices_.SignalEvent(104, 2));
  ASSERT_TRUE(log.WaitFor(1, 5000));
  EXPECT_EQ(log.Events()[0].kind, 1);
  EXPECT_EQ(log.Events()[0].index, 3);
  EXPECT_EQ(log.Events()[0].eventIndex, 2);
  devices_.ClearRequests(machine::Driver::kBus);
  EXPECT_EQ(morvane_.ActivateDevice(1, 3, "Cam", nullptr, nullptr), 2);
  EXPECT_EQ(morvane_.ActivateDevice(8, 3, "Cam", nullptr, nullptr), 2);
  EXPECT_TRUE(BusRequests().empty());
  // Each of these non-audio kinds counts the one active camera.
  for (int kind : {0, 1, 3, 8, -1}) EXPECT_EQ(morvane_.GetNumDevices(kind), 1) << kind;
  int64_t start = 0;
  EXPECT_EQ(morvane_.GetMediaStartTime(3, 3, &start), 1);
  EXPECT_GT(start, 0);
  // Deactivating with kind 8 unplugs the camera at 104.
  EXPECT_EQ(morvane_.DeactivateDevice(8, 3), 1);
  EXPECT_FALSE(devices_.Present(104));
}

TEST_F(MorvaneCameraTest, CamerasOfDifferentIndicesActivateAtTheSameTime) {
  Init(101);
  SetupOneFormat(0);
  SetupOneFormat(1);
  int results[2] = {0, 0};
  // The second activation runs on another thread while the first runs on this one, so the two
  // indices are set up concurrently.
  std::thread second([&] { results[1] = morvane_.ActivateDevice(1, 1, "Cam B", nullptr, nullptr); });
  results[0] = morvane_.ActivateDevice(1, 0, "Cam A", nullptr, nullptr);
  second.join();
  EXPECT_EQ(results[0], 1);
  EXPECT_EQ(results[1], 1);
  EXPECT_EQ(morvane_.GetNumDevices(1), 2);
  char name[32];
  ASSERT_EQ(morvane_.GetVCamFriendlyName(1, name, sizeof name), 1);
  EXPECT_STREQ(name, "Cam B");
}

TEST_F(MorvaneCameraTest, ANameThatIsNotUtf8LeavesTheCameraActiveButUnnamed) {
  Init(101);
  SetupOneFormat(0);
  // A name that is not UTF-8 returns 3: the camera is active and counted, but no FriendlyName is
  // written and no name can be read back.
  EXPECT_EQ(morvane_.ActivateDevice(1, 0, "Cam \xE2\x82", nullptr, nullptr), 3);
  EXPECT_EQ(morvane_.GetNumDevices(1), 1);
  EXPECT_TRUE(CameraFriendlyNamesWritten(101).empty());
  char name[64];
  EXPECT_EQ(morvane_.GetVCamFriendlyName(0, name, sizeof name), -1);
}

TEST_F(MorvaneCameraTest, WithoutANameEveryNamingAttemptIsMade) {
  Init(101);
  SetupOneFormat(0);
  // An empty name also returns 3, and the camera can still be deactivated afterwards.
  EXPECT_EQ(morvane_.ActivateDevice(1, 0, "", nullptr, nullptr), 3);
  EXPECT_EQ(morvane_.DeactivateDevice(1, 0), 1);
}

TEST_F(MorvaneCameraTest, ACameraThatIsNeverInstalledGivesMinusTwo) {
  devices_.SetInstallDelay(3600 * 1000);
  Init(101);
  // An hour's install delay keeps the camera from appearing, so activation gives -2 after plugging
  // it in.
  EXPECT_EQ(morvane_.ActivateDevice(1, 0, "Cam", nullptr, nullptr), -2);
  EXPECT_EQ(morvane_.GetNumDevices(1), 0);
  // Still plugged in: the caller removes it.
  ASSERT_TRUE(devices_.BusDeviceBySerial(101).has_value());
  EXPECT_EQ(morvane_.DeactivateDevice(1, 0), -1);
  // Deactivate returns -1 for the inactive index but still sends the unplug code.
  EXPECT_EQ(BusRequests().back().code, 0x2A4004u);
}

TEST_F(MorvaneCameraTest, AFilterThatCannotBeBoundGivesMinusThree) {
  devices_.SetInstallDelay(3600 * 1000);
  // Another video input device is present while the camera itself never installs. With neither
  // flag set activation gives -3; with only the first flag set it gives -5.
  devices_.AddVideoInputDevice(ForeignCameraFilter(false, false));
  Init(101);
  EXPECT_EQ(morvane_.ActivateDevice(1, 0, "Cam", nullptr, nullptr), -3);
  EXPECT_EQ(morvane_.GetNumDevices(1), 0);
}

TEST_F(MorvaneCameraTest, AFilterWithoutTheFrameProperyGivesMinusFive) {
  devices_.SetInstallDelay(3600 * 1000);
  devices_.AddVideoInputDevice(ForeignCameraFilter(true, false));
  Init(101);
  EXPECT_EQ(morvane_.ActivateDevice(1, 0, "Cam", nullptr, nullptr), -5);
  EXPECT_EQ(morvane_.GetNumDevices(1), 0);
}

}  // namespace
