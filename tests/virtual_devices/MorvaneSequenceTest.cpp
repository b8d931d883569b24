// What the drivers and the machine's device lookups saw of the library, in order and with the
// times they saw it: the camera activation's bus sequence, the name it writes, the retry
// loops' counts and pauses, and what the camera and audio drivers refuse.
#include <machine/Devices.h>
#include <machine/Registry.h>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DriverRecords.h"
#include "MorvaneFixture.h"

namespace {

using machine::DeviceLookup;
using machine::DriverRequest;

const char kCaptureClass[] = "{65e8773d-8f56-11d0-a3b9-00a0c9223196}";
const char kFilterReference[] = "#{829255ef-ab1d-438f-a079-ed76d5ebe347}";
const char kMonitorClass[] = "{0C468970-D4F9-4BF7-8C68-1FE0758543CC}";

uint64_t ClockMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

std::string ClassKey() {
  return std::string("HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\") + kCaptureClass;
}

// The capture interface key the machine gives a camera, named as Windows names it.
std::string InterfaceKey(const std::string& serialField) {
  return ClassKey() + "\\##?#VBUS#VCAM#1&2a3b4c5d&0&" + serialField + "#" + kCaptureClass;
}

std::string ParametersKey(const std::string& serialField) {
  return InterfaceKey(serialField) + "\\" + kFilterReference + "\\Device Parameters";
}

class MorvaneSequenceTest : public MorvaneFixture {
 protected:
  void SetupFormat(int index) {
    std::vector<uint8_t> record = test_support::VideoFormatRecord(kWidth, kHeight);
    ASSERT_EQ(morvane_.SetupVideoFormat(index, 1, static_cast<int>(record.size()), record.data()), 1);
  }

  std::vector<DriverRequest> Requests(machine::Driver driver, DriverRequest::Kind kind, uint32_t code) const {
    std::vector<DriverRequest> found;
    for (const DriverRequest& request : devices_.Requests(driver))
      if (request.kind == kind && request.code == code) found.push_back(request);
    return found;
  }

  std::vector<DeviceLookup> Lookups(DeviceLookup::Kind kind, const std::string& what = "") const {
    std::vector<DeviceLookup> found;
    for (const DeviceLookup& lookup : devices_.Lookups())
      if (lookup.kind == kind && (what.empty() || lookup.what == what)) found.push_back(lookup);
    return found;
  }

  // Every gap between consecutive times is at least the pause, and the shortest is less than
  // a longer pause would make it: a busy host stretches a gap or two, a wrong pause all of them.
  template <class Record>
  static void ExpectPaced(const std::vector<Record>& records, uint64_t pauseMs) {
    uint64_t shortest = UINT64_MAX;
    for (size_t i = 1; i < records.size(); ++i) {
      uint64_t gap = records[i].timeMs - records[i - 1].timeMs;
      EXPECT_GE(gap, pauseMs - 1) << "gap " << i;
      shortest = std::min(shortest, gap);
    }
    if (records.size() > 1) {
      EXPECT_LT(shortest, pauseMs + std::max<uint64_t>(pauseMs / 10, 25)) << "shortest gap";
    }
  }

  // The naming attempts: each opens the capture interface class key first.
  std::vector<DeviceLookup> ClassKeyLooks(uint64_t fromMs, uint64_t toMs) const {
    std::vector<DeviceLookup> found;
    for (const DeviceLookup& lookup : Lookups(DeviceLookup::kDeviceClassKey, kCaptureClass))
      if (lookup.timeMs >= fromMs && lookup.timeMs <= toMs) found.push_back(lookup);
    return found;
  }

  template <class Record>
  static uint64_t LongestGap(const std::vector<Record>& records) {
    uint64_t longest = 0;
    for (size_t i = 1; i < records.size(); ++i) longest = std::max(longest, records[i].timeMs - records[i - 1].timeMs);
    return longest;
  }

  static const int32_t kWidth = 64;
  static const int32_t kHeight = 48;
  static const uint32_t kFrameBytes = kWidth * kHeight * 4;
};

TEST_F(MorvaneSequenceTest, CameraActivationPlugsInFirstThenUnplugsAndPlugsInAgainUnderItsSerial) {
  Init(101);
  SetupFormat(2);
  ASSERT_EQ(morvane_.ActivateDevice(1, 2, "Studio Cam", nullptr, nullptr), 1);
  std::vector<DriverRequest> requests = BusRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].code, 0x2A4010u);
  EXPECT_EQ(requests[0].data, test_support::BusPlugInRecord(103, "VBUS\\VCAM"));
  EXPECT_EQ(requests[1].code, 0x2A4004u);
  EXPECT_EQ(requests[1].data, test_support::BusUnplugRecord(103));
  EXPECT_EQ(requests[2].code, 0x2A4000u);
  EXPECT_EQ(requests[2].data, test_support::BusPlugInRecord(103, "VBUS\\VCAM"));
  for (const DriverRequest& request : requests) EXPECT_EQ(request.result, 0u);

  // The name as the library passed it: its characters without a terminating zero, with the
  // type of the default name.
  std::vector<machine::RegistryWrite> writes = machine::Registry(machine_.Directory()).Writes();
  auto written = std::find_if(writes.rbegin(), writes.rend(),
                              [](const machine::RegistryWrite& write) { return write.given.name == "FriendlyName"; });
  ASSERT_NE(written, writes.rend());
  EXPECT_NE(written->keyPath.find("&103#"), std::string::npos) << written->keyPath;
  EXPECT_EQ(written->given.type, static_cast<uint32_t>(machine::kRegSz));
  std::vector<uint8_t> expected;
  for (char c : std::string("Studio Cam")) expected.insert(expected.end(), {static_cast<uint8_t>(c), 0});
  EXPECT_EQ(written->given.data, expected);

  EXPECT_EQ(morvane_.DeactivateDevice(1, 2), 1);
  requests = BusRequests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3].data, test_support::BusUnplugRecord(103));
}

// A name that is not UTF-8 ends the naming at the camera's key: trying again could not help.
// An empty name never looks at the registry.
TEST_F(MorvaneSequenceTest, NamingLooksOnlyWhileANameCanStillBeWritten) {
  struct Case {
    const char* name;
    size_t looks;  // of the capture class key, between the first plug-in and the unplug
  } cases[] = {{"Cam \xE2\x82", 1}, {"", 0}};
  devices_.SetInstallDelay(0);  // the key is there for the first attempt
  Init(101);
  SetupFormat(0);
  for (const Case& c : cases) {
    EXPECT_EQ(morvane_.ActivateDevice(1, 0, c.name, nullptr, nullptr), 3) << c.looks;
    std::vector<DriverRequest> requests = BusRequests();
    ASSERT_GE(requests.size(), 3u);
    const DriverRequest& plugged = requests[requests.size() - 3];
    const DriverRequest& unplugged = requests[requests.size() - 2];
    EXPECT_EQ(ClassKeyLooks(plugged.timeMs, unplugged.timeMs).size(), c.looks) << c.looks;
    EXPECT_EQ(morvane_.DeactivateDevice(1, 0), 1);
  }
}

// Interface keys of other devices whose serial field also holds the camera's serial.
struct NamingCase {
  const char* serialField;  // sorts before "101#..." ("0101") or after it ("1010")
  bool parameters;          // the key has its reference and "Device Parameters" with a default name
  int activation;           // 1 when the last matching key got the name, 3 when it did not
};

class MorvaneNamingScanTest : public MorvaneSequenceTest, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(MorvaneNamingScanTest, EveryMatchingKeyIsNamedAndTheLastOneDecides) {
  const NamingCase& c = GetParam();
  machine::Registry registry(machine_.Directory());
  if (c.parameters) {
    registry.SetString(ParametersKey(c.serialField), "DefaultFriendlyName", "Other Camera");
  } else {
    registry.SetString(InterfaceKey(c.serialField), "DeviceInstance", "VBUS\\VCAM\\1&2a3b4c5d&0&1010");
  }
  Init(101);
  SetupFormat(0);
  EXPECT_EQ(morvane_.ActivateDevice(1, 0, "Studio Cam", nullptr, nullptr), c.activation);
  // The scan went on past the first match either way: the camera's own key has the name.
  EXPECT_EQ(CameraFriendlyNameInRegistry(101), L"Studio Cam");
  if (c.parameters) {
    EXPECT_EQ(registry.GetString(ParametersKey(c.serialField), "FriendlyName"), "Studio Cam");
  }
  EXPECT_EQ(morvane_.DeactivateDevice(1, 0), 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, MorvaneNamingScanTest,
                         ::testing::Values(NamingCase{"0101", true, 1}, NamingCase{"1010", false, 3},
                                           NamingCase{"1010", true, 1}),
                         [](const ::testing::TestParamInfo<NamingCase>& info) {
                           return std::string("Serial") + info.param.serialField +
                                  (info.param.parameters ? "WithParameters" : "WithoutParameters");
                         });

// Lookups that missed a device were made before it was installed, and the one after it found
// it: judged by the installation time itself, so a slow host only moves the round that finds.
template <class Record>
size_t MadeBefore(const std::vector<Record>& records, uint64_t installedMs) {
  return static_cast<size_t>(std::count_if(records.begin(), records.end(),
                                           [&](const Record& r) { return r.timeMs < installedMs; }));
}

TEST_F(MorvaneSequenceTest, ACameraInstalledSlowlyIsNamedAndFoundAfterSeveralRounds) {
  const uint32_t kDelayMs = 1300;  // about the third attempt of the name and of the path
  devices_.SetInstallDelay(kDelayMs);
  Init(101);
  SetupFormat(0);
  ASSERT_EQ(morvane_.ActivateDevice(1, 0, "Studio Cam", nullptr, nullptr), 1);
  std::vector<DriverRequest> requests = BusRequests();
  ASSERT_EQ(requests.size(), 3u);
  // The path: lookups 500 ms apart from the second plug-in until the one after the
  // installation, then the bind's own one.
  std::vector<DeviceLookup> inputs = Lookups(DeviceLookup::kVideoInputs);
  std::vector<DeviceLookup> binds = Lookups(DeviceLookup::kBindFilter);
  ASSERT_EQ(binds.size(), 1u);
  std::vector<DeviceLookup> paths;
  for (const DeviceLookup& lookup : inputs)
    if (lookup.timeMs >= requests[2].timeMs && lookup.timeMs <= binds[0].timeMs) paths.push_back(lookup);
  ASSERT_FALSE(paths.empty());
  paths.pop_back();  // the bind's enumeration
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths.size(), MadeBefore(paths, devices_.BusDeviceBySerial(101)->installAtMs) + 1);
  EXPECT_GE(paths[0].timeMs - requests[2].timeMs, 499u);
  ExpectPaced(paths, 500);
  // Named 500 ms apart until the attempt after the key appeared, and not again.
  std::vector<DeviceLookup> naming = ClassKeyLooks(requests[0].timeMs, requests[1].timeMs);
  ASSERT_GE(naming.size(), 2u);
  ExpectPaced(naming, 500);
  EXPECT_GE(naming.back().timeMs, requests[0].timeMs + kDelayMs - 1);
  EXPECT_LT(naming[naming.size() - 2].timeMs, requests[0].timeMs + kDelayMs + 1);
  EXPECT_EQ(morvane_.DeactivateDevice(1, 0), 1);
}

TEST_F(MorvaneSequenceTest, ACameraThatIsNeverInstalledIsNamedEightTimesAndLookedForEightTimes) {
  devices_.SetInstallDelay(3600 * 1000);
  Init(101);
  EXPECT_EQ(morvane_.ActivateDevice(1, 0, "Cam", nullptr, nullptr), -2);
  uint64_t returned = ClockMs();
  std::vector<DriverRequest> requests = BusRequests();
  ASSERT_EQ(requests.size(), 3u);
  std::vector<DeviceLookup> paths = Lookups(DeviceLookup::kVideoInputs);
  ASSERT_EQ(paths.size(), 8u);
  EXPECT_GE(paths[0].timeMs - requests[2].timeMs, 499u);
  ExpectPaced(paths, 500);
  // Eight naming attempts, each after 500 ms, between the first plug-in and the unplug.
  std::vector<DeviceLookup> naming = ClassKeyLooks(requests[0].timeMs, requests[1].timeMs);
  ASSERT_EQ(naming.size(), 8u);
  EXPECT_GE(naming[0].timeMs - requests[0].timeMs, 499u);
  ExpectPaced(naming, 500);
  // No pause after the last miss: the return came within the slowest gap's share of lookup
  // and wake-up, plus half a pause.
  EXPECT_LT(returned - paths.back().timeMs, LongestGap(paths) - 500 + 250);
}

TEST_F(MorvaneSequenceTest, AFilterThatCannotBeBoundIsTriedEightTimes600MsApart) {
  // Listed before the installed camera, so its path is the one found.
  devices_.AddVideoInputDevice(ForeignCameraFilter(false, false));
  Init(101);
  SetupFormat(0);
  EXPECT_EQ(morvane_.ActivateDevice(1, 0, "Cam", nullptr, nullptr), -3);
  uint64_t returned = ClockMs();
  std::vector<DeviceLookup> binds = Lookups(DeviceLookup::kBindFilter);
  ASSERT_EQ(binds.size(), 8u);
  for (const DeviceLookup& bind : binds) EXPECT_EQ(bind.what, ForeignCameraFilter(false, false).displayName);
  ExpectPaced(binds, 600);
  EXPECT_GE(returned - binds.back().timeMs, 599u);  // a pause after the eighth miss too
}

TEST_F(MorvaneSequenceTest, AFilterWithoutASettableFramePropertyIsNotStarted) {
  devices_.AddVideoInputDevice(ForeignCameraFilter(true, true));  // another driver's property set
  Init(101);
  SetupFormat(0);
  EXPECT_EQ(morvane_.ActivateDevice(1, 0, "Cam", nullptr, nullptr), -5);
  EXPECT_EQ(morvane_.GetNumDevices(1), 0);
  // The filter was asked about the frame property and, refusing it, given no events.
  std::vector<DriverRequest> asked;
  for (const DriverRequest& request : devices_.Requests(machine::Driver::kCamera))
    if (request.serial == 0) asked.push_back(request);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, DriverRequest::kQuerySupported);
  EXPECT_EQ(asked[0].code, 0u);
  EXPECT_NE(asked[0].result, 0u);
}

// Filters that know the camera's property set and say what its frame property supports.
TEST_F(MorvaneSequenceTest, AFilterIsStartedOnlyWhenItReportsTheFramePropertySettable) {
  const uint32_t kGet = 1, kSet = 2;  // KSPROPERTY_SUPPORT_GET, KSPROPERTY_SUPPORT_SET
  struct Case {
    uint32_t support;
    int result;
    std::vector<DriverRequest::Kind> asked;  // what the filter received, in order
  } cases[] = {
      {kGet, -5, {DriverRequest::kQuerySupported}},
      {kGet | kSet, 1, {DriverRequest::kQuerySupported, DriverRequest::kPropertySet}},
  };
  Init(101);
  SetupFormat(0);
  for (const Case& c : cases) {
    machine::VideoInputDevice filter = ForeignCameraFilter(true, true);
    filter.frameSupport = c.support;
    devices_.AddVideoInputDevice(filter);
    devices_.ClearRequests(machine::Driver::kCamera);
    EXPECT_EQ(morvane_.ActivateDevice(1, 0, "Cam", nullptr, nullptr), c.result) << c.support;
    EXPECT_EQ(morvane_.GetNumDevices(1), c.result == 1 ? 1 : 0) << c.support;
    std::vector<DriverRequest::Kind> asked;
    for (const DriverRequest& request : devices_.Requests(machine::Driver::kCamera))
      if (request.serial == 0) asked.push_back(request.kind);
    EXPECT_EQ(asked, c.asked) << c.support;
    morvane_.DeactivateDevice(1, 0);
    devices_.RemoveVideoInputDevice(filter.displayName);
  }
}

// The activation's path buffer holds 255 bytes of path: a filter whose path is longer than the
// machine's own is still found and started.
TEST_F(MorvaneSequenceTest, APathOfTwoHundredBytesIsFoundAndBound) {
  machine::VideoInputDevice filter = ForeignCameraFilter(true, true);
  filter.frameSupport = 3;  // KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET
  filter.displayName.insert(filter.displayName.find("vbus"), std::string(200 - filter.displayName.size(), 'x'));
  ASSERT_EQ(filter.displayName.size(), 200u);
  devices_.AddVideoInputDevice(filter);
  Init(101);
  SetupFormat(0);
  EXPECT_EQ(morvane_.ActivateDevice(1, 0, "Cam", nullptr, nullptr), 1);
  std::vector<DeviceLookup> binds = Lookups(DeviceLookup::kBindFilter);
  ASSERT_EQ(binds.size(), 1u);
  EXPECT_EQ(binds[0].what, filter.displayName);
  EXPECT_EQ(morvane_.DeactivateDevice(1, 0), 1);
}

TEST_F(MorvaneSequenceTest, AudioEndpointsAreSoughtEvery600MsUntilTheyAppear) {
  struct Case {
    uint32_t delayMs;
    int kind;
    uint32_t serial;
    const char* flow;
    size_t lookups;  // 0: one after each miss before the installation, then the one that finds
    int result;
  } cases[] = {{1750, 2, 117, "capture", 0, 1}, {3600 * 1000, 4, 133, "render", 8, -4}};  // about the fourth
  uint64_t since = 0;
  Init(101);
  for (const Case& c : cases) {
    devices_.SetInstallDelay(c.delayMs);
    EXPECT_EQ(morvane_.ActivateDevice(c.kind, 0, "Audio", nullptr, nullptr), c.result) << c.flow;
    uint64_t returned = ClockMs();
    std::vector<DeviceLookup> searches;
    for (const DeviceLookup& lookup : Lookups(DeviceLookup::kAudioEndpoints, c.flow))
      if (lookup.timeMs >= since) searches.push_back(lookup);
    size_t lookups = c.lookups ? c.lookups : MadeBefore(searches, devices_.BusDeviceBySerial(c.serial)->installAtMs) + 1;
    ASSERT_GE(searches.size(), 2u) << c.flow;
    ASSERT_EQ(searches.size(), lookups) << c.flow;
    ExpectPaced(searches, 600);
    if (c.result < 0) {
      EXPECT_GE(returned - searches.back().timeMs, 599u) << c.flow;
    }
    since = returned + 1;
  }
}

TEST_F(MorvaneSequenceTest, AMonitorDriverThatIsMissingIsLookedForFiveTimes500MsApart) {
  devices_.RemoveDriver(machine::Driver::kMonitor);
  EXPECT_EQ(morvane_.AddVMon(1, 2), -1);
  uint64_t returned = ClockMs();
  std::vector<DeviceLookup> lookups = Lookups(DeviceLookup::kInterfaceListSize, kMonitorClass);
  ASSERT_EQ(lookups.size(), 5u);
  ExpectPaced(lookups, 500);
  EXPECT_GE(returned - lookups.back().timeMs, 499u);
  EXPECT_EQ(morvane_.RemVMon(1), -1);
  EXPECT_EQ(Lookups(DeviceLookup::kInterfaceListSize, kMonitorClass).size(), 6u);  // one lookup only
}

// Anonymous memory whose last page is not accessible, for buffers that run past their end.
class GuardedMemory {
 public:
  explicit GuardedMemory(size_t bytes) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_ = (bytes + page_ - 1) / page_ * page_ + page_;
    void* area = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = area == MAP_FAILED ? nullptr : static_cast<uint8_t*>(area);
    if (base_) mprotect(base_ + size_ - page_, page_, PROT_NONE);
  }
  ~GuardedMemory() {
    if (base_) munmap(base_, size_);
  }
  // Where bytes - overrun bytes fit before the guard page.
  uint8_t* EndingBefore(size_t bytes, size_t overrun) const { return base_ + size_ - page_ - bytes + overrun; }
  void ReadOnly() const { mprotect(base_, size_ - page_, PROT_READ); }

 private:
  uint8_t* base_;
  size_t size_;
  size_t page_;
};

TEST_F(MorvaneSequenceTest, FramesTheDriverRefusesAreTriedEightTimes18MsApartAndTheCallerLives) {
  Init(101);
  SetupFormat(0);
  ASSERT_EQ(morvane_.ActivateDevice(1, 0, "Cam", nullptr, nullptr), 1);
  std::vector<uint8_t> frame(kFrameBytes, 7);
  GuardedMemory memory(kFrameBytes);
  struct Case {
    const void* data;
    uint32_t length;
    uint32_t error;
  } cases[] = {
      {frame.data(), kFrameBytes - 4, 87},                       // not one image of the format
      {frame.data(), kFrameBytes + 4096, 87},
      {memory.EndingBefore(kFrameBytes, 16), kFrameBytes, 998},  // past the caller's buffer
  };
  for (const Case& c : cases) {
    devices_.ClearRequests(machine::Driver::kCamera);
    EXPECT_EQ(morvane_.PushImage(0, c.data, c.length, 5), 1) << c.length;  // whatever the driver said
    std::vector<DriverRequest> refused = Requests(machine::Driver::kCamera, DriverRequest::kPropertySet, 0);
    ASSERT_EQ(refused.size(), 8u) << c.length;
    for (const DriverRequest& request : refused) EXPECT_EQ(request.result, c.error) << c.length;
    ExpectPaced(refused, 18);
  }
  machine::CameraFrame delivered;
  EXPECT_FALSE(devices_.ReadCameraFrame(101, &delivered));
  // One whole image is taken at the first attempt.
  devices_.ClearRequests(machine::Driver::kCamera);
  EXPECT_EQ(morvane_.PushImage(0, frame.data(), kFrameBytes, 6), 1);
  EXPECT_TRUE(Requests(machine::Driver::kCamera, DriverRequest::kPropertySet, 0).empty());
  ASSERT_TRUE(devices_.ReadCameraFrame(101, &delivered));
  EXPECT_EQ(delivered.data, frame);
  EXPECT_EQ(morvane_.DeactivateDevice(1, 0), 1);
}

TEST_F(MorvaneSequenceTest, AudioTheDriverRefusesIsNotTaken) {
  Init(101);
  ASSERT_EQ(morvane_.SetupAudioChannelRange(1, 2), 1);  // 16-bit stereo: blocks of 4 bytes
  ASSERT_EQ(morvane_.ActivateDevice(2, 0, "Mic", nullptr, nullptr), 1);
  ASSERT_EQ(morvane_.ActivateDevice(4, 0, "Speaker", nullptr, nullptr), 1);
  std::vector<uint8_t> audio(64, 3);
  GuardedMemory memory(64);
  devices_.ClearRequests(machine::Driver::kAudio);
  EXPECT_EQ(morvane_.PushAudio(0, audio.data(), 63), 1);
  EXPECT_EQ(morvane_.PushAudio(0, memory.EndingBefore(64, 8), 64), 1);
  uint32_t received = 9;
  devices_.RenderToSpeaker(133, audio);
  memory.ReadOnly();
  EXPECT_EQ(morvane_.PullAudio(0, memory.EndingBefore(64, 0), 64, &received), 1);
  EXPECT_EQ(received, 0u);
  std::vector<uint32_t> results;
  for (const DriverRequest& request : devices_.Requests(machine::Driver::kAudio))
    if (request.code == 7) results.push_back(request.result);
  EXPECT_EQ(results, (std::vector<uint32_t>{87, 998, 998}));
  EXPECT_TRUE(devices_.MicrophoneAudioReceived(117).empty());
  EXPECT_EQ(morvane_.DeactivateDevice(2, 0), 1);
  EXPECT_EQ(morvane_.DeactivateDevice(4, 0), 1);
}

// A callback that holds its device's driver event for a while and notes whether the driver
// had seen the device's control released before it returned.
struct SlowCallback {
  static void Run(int, int, int, void* context) {
    SlowCallback* self = static_cast<SlowCallback*>(context);
    {
      std::lock_guard<std::mutex> hold(self->lock);
      self->started = true;
    }
    self->changed.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const DriverRequest& request : self->devices->Requests(machine::Driver::kAudio))
      if (request.kind == DriverRequest::kClose && request.serial == 117) self->closedWhileRunning = true;
  }

  const machine::Devices* devices = nullptr;
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;
  std::atomic<bool> closedWhileRunning{false};
};

TEST_F(MorvaneSequenceTest, DeactivationWaitsForARunningCallbackBeforeItLetsTheDeviceGo) {
  Init(101);
  SlowCallback callback;
  callback.devices = &devices_;
  ASSERT_EQ(morvane_.ActivateDevice(2, 0, "Mic", &SlowCallback::Run, &callback), 1);
  ASSERT_TRUE(devices_.SignalEvent(117, 1));
  {
    std::unique_lock<std::mutex> hold(callback.lock);
    ASSERT_TRUE(callback.changed.wait_for(hold, std::chrono::seconds(5), [&] { return callback.started; }));
  }
  EXPECT_EQ(morvane_.DeactivateDevice(2, 0), 1);
  EXPECT_FALSE(callback.closedWhileRunning);
  bool closed = false;
  for (const DriverRequest& request : devices_.Requests(machine::Driver::kAudio))
    closed = closed || (request.kind == DriverRequest::kClose && request.serial == 117);
  EXPECT_TRUE(closed);
}

}  // namespace
