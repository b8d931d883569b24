// The device commands of the running service through the command channel: without the device
// library, and with the recording stand-in beside a copy of the service.
#include <machine/PathMap.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "DeviceLibraryRecorder.h"
#include "E2eSupport.h"
#include "TempMachine.h"

namespace {

using e2e::Argument;
using e2e::Exchange;
using e2e::Frame;
using e2e::Reply;
using e2e::Request;
using e2e::Return;
using test_support::DeviceLibraryRecorder;
using Names = std::vector<std::string>;

// indexType lets a test send Index with the wrong type; the description lists two formats,
// 1920x1080 and 1280x720.
std::string StudioCamArguments(const std::string& indexType = "OT_U32") {
  return Argument("AppID", "OT_U32", "101") + Argument("MinSampleRate", "OT_U32", "8000") +
         Argument("MaxSampleRate", "OT_U32", "48000") + Argument("Index", indexType, "0") +
         Argument("Annotator", "OT_STR", "Studio Cam") +
         Argument("QV_UVC_YUY2_DESC", "OT_STR", "1920x1080@30,1280x720@30");
}

std::string AudioArguments() {
  return Argument("AppID", "OT_U32", "101") + Argument("Index", "OT_U32", "1") +
         Argument("Annotator", "OT_STR", "Studio Mic");
}

// The probe answers 300 when the service runs without the library and 200 when it is bound.
std::string ProbeReply(int code) {
  return Frame(4, Reply("TestUVC", Return("ErrorCode", "OT_S32", std::to_string(code))));
}

// A completed activation: ErrorCode 0, plus the Result that the library's activation returned.
std::string ActivatedReply(const std::string& command, int result) {
  return Frame(4, Reply(command, Return("ErrorCode", "OT_S32", "0") +
                                     Return("Result", "OT_S32", std::to_string(result))));
}

class DeviceChannelTest : public test_support::MachineTest {
 protected:
  // The service's copy on the machine, with the stand-in library beside it when asked.
  void StartServiceCopy(bool withLibrary) {
    service_.Install();
    // The recorder is placed after Install has made the program folder and before Start, so the
    // library is already there when the service runs.
    if (withLibrary) recorder_.emplace(service_.ProgramFolder());
    service_.Start();
    ASSERT_EQ(machine::kServiceRunning, service_.Status().currentState);
  }

  e2e::ServiceHarness service_{machine_};
  // Stays empty when the service is started without the library.
  std::optional<DeviceLibraryRecorder> recorder_;
};

TEST_F(DeviceChannelTest, WithoutTheLibraryEveryDeviceCommandAnswersOnlyMinusOne) {
  StartServiceCopy(false);
  EXPECT_EQ(ProbeReply(300), Exchange(Frame(2, Request("TestUVC"))));
  const std::pair<const char*, std::string> commands[] = {
      {"UVCActivateDevice", StudioCamArguments()},
      {"UVCActivateMic", AudioArguments()},
      {"UVCActivateSpk", AudioArguments()},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.first);
    EXPECT_EQ(Frame(4, Reply(command.first, Return("ErrorCode", "OT_S32", "-1"))),
              Exchange(Frame(2, Request(command.first, command.second))));
  }
  // No activation is logged when there is no library.
  EXPECT_TRUE(service_.LogLines("ActivateDevice 4").empty());
}

TEST_F(DeviceChannelTest, LibraryBesideTheServiceIsBoundAndDrivenByTheCommands) {
  StartServiceCopy(true);
  EXPECT_EQ(ProbeReply(200), Exchange(Frame(2, Request("TestUVC"))));
  // The probe only loads the library; the recorder sees no calls.
  EXPECT_TRUE(recorder_->Calls().empty());  // binding calls nothing

  EXPECT_EQ(ActivatedReply("UVCActivateDevice", 1),
            Exchange(Frame(2, Request("UVCActivateDevice", StudioCamArguments()))));
  std::vector<test_support::RecordedCall> calls = recorder_->Calls();
  // The camera command makes these five calls in this order and ends by deactivating the device.
  ASSERT_EQ((Names{"Init", "SetupAudioFormatRange", "SetupVideoFormat", "ActivateDevice",
                   "DeactivateDevice"}),
            recorder_->CallNames());
  // Init receives the AppID, 101.
  EXPECT_EQ((Names{"101"}), calls[0].fields);
  // Two 296-byte records, one for each format in QV_UVC_YUY2_DESC.
  EXPECT_EQ(2 * 296u, DeviceLibraryRecorder::RecordBytes(calls[2]).size());
  EXPECT_EQ("Studio Cam", DeviceLibraryRecorder::ActivationName(calls[3]));
  EXPECT_TRUE(service_.WaitForLog(
      "QvWin32Service::UVCActivateDevice: ActivateDevice end :: idx = 0 retry = 2"));

  // A microphone whose three attempts fail: still ErrorCode 0, with the last result.
  recorder_->Clear();
  // With these scripted results, each of the three attempts fails and the reply carries -4.
  recorder_->ScriptActivations({1, -4});
  EXPECT_EQ(ActivatedReply("UVCActivateMic", -4),
            Exchange(Frame(2, Request("UVCActivateMic", AudioArguments()))));
  // Each failed attempt is followed by a DeactivateDevice, with one more at the end; the
  // microphone path makes no Init call.
  EXPECT_EQ((Names{"SetupAudioFormatRange", "ActivateDevice", "DeactivateDevice",
                   "ActivateDevice", "DeactivateDevice", "ActivateDevice", "DeactivateDevice",
                   "DeactivateDevice"}),
            recorder_->CallNames());
  EXPECT_TRUE(service_.WaitForLog(
      "QvWin32Service::UVCActivateMicSpk: ActivateDevice end :: idx = 1 retry = -1"));
}

TEST_F(DeviceChannelTest, TheLibraryIsLookedForBesideTheServiceAndInTheSystemFolderOnly) {
  struct Case {
    const char* folder;  // of drive C:
    int probe;
  };
  // The service runs as the local system: folders that others may write are not searched.
  const Case cases[] = {{"/Windows/System32", 200}, {"/Windows", 300}};
  service_.Install();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::optional<DeviceLibraryRecorder> library;
    library.emplace(machine_.DriveC() + c.folder);
    service_.Start();
    EXPECT_EQ(ProbeReply(c.probe), Exchange(Frame(2, Request("TestUVC"))));
    // The service is stopped and the library removed, so the next case starts with no library left
    // in the previous folder.
    service_.Stop();
    std::remove(library->LibraryPath().c_str());
  }
}

TEST_F(DeviceChannelTest, IndexOfTheWrongTypeEndsTheRequestWithoutReply) {
  StartServiceCopy(true);
  // Index is sent as OT_STR while the command converts it as a number.
  EXPECT_EQ("", Exchange(Frame(2, Request("UVCActivateDevice", StudioCamArguments("OT_STR")))));
  EXPECT_TRUE(service_.WaitForLog("NUM_EXCEPT"));
  // What ran before the conversion stays done; nothing was activated.
  EXPECT_EQ((Names{"Init", "SetupAudioFormatRange"}), recorder_->CallNames());
  // The service keeps serving with the library still bound.
  EXPECT_EQ(ProbeReply(200), Exchange(Frame(2, Request("TestUVC"))));
}

}  // namespace
