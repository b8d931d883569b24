// The device commands against a stand-in device library that records every call.
#include <windows.h>

#include <machine/PathMap.h>
#include <talk_base/LogCapture.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DeviceLibraryRecorder.h"
#include "QvWin32Service.h"
#include "TempMachine.h"
#include "VideoFormatRecord.h"
#include "common/NumBaseException.h"

namespace {

using test_support::DeviceLibraryRecorder;
using test_support::RecordedCall;
using Names = std::vector<std::string>;

// Loads a recording device library built in the machine directory (Bind), creates a fresh
// QvWin32Service, and runs UVCActivateDevice, UVCActivateMic, UVCActivateSpk and TestUVC through
// HandleCommand. The reply dictionary and the recorder's list of calls and their text fields are
// then compared. A camera command calls Init, SetupAudioFormatRange, SetupVideoFormat (passed byte
// records built as FillVideoFormatRecord builds them), ActivateDevice and DeactivateDevice; the
// audio commands skip SetupVideoFormat. Init is called only when the AppID changes, so table rows
// go through ExpectCase, which rebinds for each row. Library variants that lack one export show
// how the probe and the commands respond.
const GUID kYuy2Subtype = {0x32595559, 0x0000, 0x0010,
                           {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// Compression expected in YUY2 records; it equals the first field of kYuy2Subtype.
const uint32_t kYuy2 = 0x32595559;

// Widens byte by byte, so only ASCII text converts correctly.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Little-endian read: byte offset+3 ends up highest, so the bytes 0x59 0x55 0x59 0x32 give
// 0x32595559. Needs offset + 4 <= bytes.size().
uint32_t U32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

QvDictionary CameraArgs() {
  QvDictionary args;
  args["AppID"] = QvObj(uint32_t{7});
  args["MinSampleRate"] = QvObj(uint32_t{8000});
  args["MaxSampleRate"] = QvObj(uint32_t{48000});
  args["Index"] = QvObj(uint32_t{0});
  // Index 0 and a YUY2 description of two items, 1920x1080 and 1280x720, both at 30.
  args["Annotator"] = QvObj("Studio Cam");
  args["QV_UVC_YUY2_DESC"] = QvObj("1920x1080@30,1280x720@30");
  return args;
}

// Carries no sample rates, so the audio commands fall back to 48000 for both.
QvDictionary AudioArgs(uint32_t appId = 7) {
  QvDictionary args;
  args["AppID"] = QvObj(appId);
  args["Index"] = QvObj(uint32_t{2});
  args["Annotator"] = QvObj("Studio Mic");
  return args;
}

class DeviceCommandTest : public test_support::MachineTest {
 protected:
  // Loads the stand-in by its path; the service's bare "Morvane.dll" then finds it loaded.
  void Bind(const std::string& variant = "") {
    // The variant decides which exports the built library has, as the binding test's table shows.
    recorder_.emplace(machine_.Directory() + "/library", variant);
    library_ = LoadLibraryW(Wide(machine::PathMap::ToZ(recorder_->LibraryPath())).c_str());
    ASSERT_NE(nullptr, library_) << GetLastError();
    service_ = std::make_unique<QvWin32Service>();
  }

  void TearDown() override {
    // The service is released before the library it was bound to is freed.
    service_.reset();
    if (library_) FreeLibrary(library_);
  }

  QvDictionary Run(const std::string& command, QvDictionary args) {
    QvDictionary results;
    EXPECT_TRUE(service_->HandleCommand(command, args, results));
    return results;
  }

  // The reply is taken non-const because its subscript operator can insert an absent key.
  static int32_t Value(QvDictionary& results, const char* key) { return results[key].ToInt32(); }

  static void ExpectOnlyErrorCode(QvDictionary results, int32_t errorCode) {
    EXPECT_EQ(1u, results.size());
    EXPECT_EQ(errorCode, Value(results, "ErrorCode"));
  }

  static void ExpectActivated(QvDictionary results, int32_t result) {
    EXPECT_EQ(2u, results.size());
    EXPECT_EQ(0, Value(results, "ErrorCode"));
    EXPECT_EQ(result, Value(results, "Result"));
  }

  // One row of a command table, on a fresh service so that Init is due again: the command's
  // default arguments changed by edit, then its reply (0: activated) and the library calls.
  void ExpectCase(const std::string& command, const std::function<void(QvDictionary&)>& edit, int32_t errorCode,
                  const Names& calls) {
    Bind();
    recorder_->Clear();
    // Only UVCActivateDevice gets the camera arguments; every other command gets AudioArgs.
    QvDictionary args = command == "UVCActivateDevice" ? CameraArgs() : AudioArgs();
    edit(args);
    QvDictionary results = Run(command, args);
    if (errorCode == 0) {
      ExpectActivated(results, 1);
    } else {
      ExpectOnlyErrorCode(results, errorCode);
    }
    EXPECT_EQ(calls, recorder_->CallNames());
    // TearDown runs here for the row; nulling library_ afterwards keeps the fixture's own TearDown
    // at the end of the test from freeing the library a second time.
    TearDown();
    library_ = nullptr;
  }

  // The SetupVideoFormat call of the recording.
  std::optional<RecordedCall> VideoSetup() const {
    // Gives the first SetupVideoFormat in the recording, or nullopt when the command never reached
    // video setup.
    for (const RecordedCall& call : recorder_->Calls())
      if (call.name == "SetupVideoFormat") return call;
    return std::nullopt;
  }

  std::optional<DeviceLibraryRecorder> recorder_;
  HMODULE library_ = nullptr;
  std::unique_ptr<QvWin32Service> service_;
};

TEST_F(DeviceCommandTest, CameraIsSetUpActivatedAndDeactivatedWithItsRecords) {
  Bind();
  talk_base::LogCapture log;
  ExpectActivated(Run("UVCActivateDevice", CameraArgs()), 1);

  std::vector<RecordedCall> calls = recorder_->Calls();
  ASSERT_EQ((Names{"Init", "SetupAudioFormatRange", "SetupVideoFormat", "ActivateDevice",
                   "DeactivateDevice"}),
            recorder_->CallNames());
  // Init records the AppID, and SetupAudioFormatRange records the minimum and maximum rates.
  EXPECT_EQ((Names{"7"}), calls[0].fields);
  EXPECT_EQ((Names{"8000", "48000"}), calls[1].fields);
  EXPECT_EQ("0", calls[2].fields[0]);
  // SetupVideoFormat's second field is the record count, here two for the two description items.
  EXPECT_EQ("2", calls[2].fields[1]);
  EXPECT_EQ("296", calls[2].fields[2]);
  // ActivateDevice and DeactivateDevice record the kind (1 for a camera, 2 for a microphone, 4 for
  // a speaker in the other tests) and then the Index.
  EXPECT_EQ((Names{"1", "0"}), (Names{calls[3].fields[0], calls[3].fields[1]}));
  EXPECT_EQ("Studio Cam", DeviceLibraryRecorder::ActivationName(calls[3]));
  EXPECT_EQ((Names{"nocallback", "nocontext"}), (Names{calls[3].fields[3], calls[3].fields[4]}));
  EXPECT_EQ((Names{"1", "0"}), calls[4].fields);

  // Byte for byte the records of the two items, 1920 x 1080 first.
  std::string records = DeviceLibraryRecorder::RecordBytes(calls[2]);
  ASSERT_EQ(2 * kVideoFormatRecordSize, records.size());
  std::string expected(2 * kVideoFormatRecordSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(&expected[0]);
  FillVideoFormatRecord(out, kYuy2Subtype, 1, 1920, 1080, 30.0f, 1, 16, kYuy2);
  FillVideoFormatRecord(out + kVideoFormatRecordSize, kYuy2Subtype, 1, 1280, 720, 30.0f, 1, 16,
                        kYuy2);
  EXPECT_EQ(expected, records);
  // The record at offset 8 holds the frame size, 1920 * 1080 * 16 bits / 8 = 4147200. Offset 184
  // holds the frame time, 10000000 / 30 = 333333 in 100 ns units. Offset 240 holds the bit rate,
  // 4147200 * 8 * 30 = 995328000. Offset 272 holds the compression.
  EXPECT_EQ(4147200u, U32(records, 8));
  EXPECT_EQ(333333u, U32(records, 184));
  EXPECT_EQ(995328000u, U32(records, 240));
  EXPECT_EQ(kYuy2, U32(records, 272));

  // The first attempt succeeds, so there is one "4" line and then the end line, both at retry 2;
  // FailedAttemptsAreUndoneAndCounted shows the full countdown.
  EXPECT_EQ((Names{"QvWin32Service::UVCActivateDevice: ActivateDevice 4 :: idx = 0 retry = 2",
                   "QvWin32Service::UVCActivateDevice: ActivateDevice end :: idx = 0 retry = 2"}),
            log.Messages());
}

struct SelectionCase {
  const char* label;
  std::vector<std::pair<const char*, QvObj>> formatArgs;
  std::vector<uint32_t> compressions;  // of the records in order; empty with -4
  bool refused;                        // ErrorCode -4, nothing set up or activated
};

TEST_F(DeviceCommandTest, FormatsAreSelectedByDescriptionOrByFlagWithTheCommonDescription) {
  const uint32_t nv12 = 0x3231564E;
  const uint32_t i420 = 0x30323449;
  // All cases share one bound service. Init for AppID 7 runs only in the first case, which is why
  // a refused case records nothing but SetupAudioFormatRange.
  const std::vector<SelectionCase> cases = {
      {"a description key wins over the common description",
       {{"QV_UVC_RGB24_DESC", QvObj("640x480@30")},
        {"QV_UVC_VIDEO_DESC", QvObj("320x240@30,160x120@30")},
        {"NV12", QvObj(true)}},
       {0},
       false},
      {"flags choose the formats of the common description",
       {{"QV_UVC_VIDEO_DESC", QvObj("320x240@30,160x120@30")},
        {"NV12", QvObj(true)},
        {"MJPG", QvObj(false)},
        {"I420", QvObj(int32_t{1})}},
       {i420, i420, nv12, nv12},
       false},
      {"descriptions in table order", {{"QV_UVC_YUY2_DESC", QvObj("640x480@30")},
                                       {"QV_UVC_RGB32_DESC", QvObj("640x480@30")}},
       {0, kYuy2}, false},
      {"no valid item still sets up, with count 0", {{"QV_UVC_NV12_DESC", QvObj("640X480@30")}},
       {}, false},
      {"wide text has no narrow form", {{"QV_UVC_NV12_DESC", QvObj(L"640x480@30")}}, {}, false},
      {"every flag false", {{"QV_UVC_VIDEO_DESC", QvObj("640x480@30")}, {"NV12", QvObj(false)}},
       {}, true},
      {"the common description alone", {{"QV_UVC_VIDEO_DESC", QvObj("640x480@30")}}, {}, true},
      // Flags are not read without the common description, so their type does not matter.
      {"flags without the common description", {{"NV12", QvObj("yes")}}, {}, true},
  };
  Bind();
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.label);
    recorder_->Clear();
    QvDictionary args = CameraArgs();
    // Dropping the default YUY2 description leaves the records to the case's own arguments.
    args.erase("QV_UVC_YUY2_DESC");
    for (const auto& arg : c.formatArgs) args[arg.first] = arg.second;
    QvDictionary results = Run("UVCActivateDevice", args);
    if (c.refused) {
      ExpectOnlyErrorCode(results, -4);
      EXPECT_EQ((Names{"SetupAudioFormatRange"}), recorder_->CallNames());
      continue;
    }
    ExpectActivated(results, 1);
    std::optional<RecordedCall> setup = VideoSetup();
    ASSERT_TRUE(setup);
    EXPECT_EQ(std::to_string(c.compressions.size()), setup->fields[1]);
    std::string records = DeviceLibraryRecorder::RecordBytes(*setup);
    ASSERT_EQ(c.compressions.size() * kVideoFormatRecordSize, records.size());
    for (size_t i = 0; i < c.compressions.size(); ++i)
      EXPECT_EQ(c.compressions[i], U32(records, i * kVideoFormatRecordSize + 272)) << i;
  }
}

struct FormatCase {
  const char* descriptionKey;
  const char* flagKey;
  GUID subtype;
  uint32_t fixedSizeSamples;
  uint16_t bitCount;
  uint32_t compression;
};

TEST_F(DeviceCommandTest, EachFormatGivesItsOwnRecordByDescriptionAndByFlag) {
  // Packs the first character into the lowest byte, the same order in which U32 reads records.
  auto fourCc = [](const char* code) {
    return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24;
  };
  auto fourCcSubtype = [&](const char* code) {
    // Same trailing fields as kYuy2Subtype, with the packed code as the first field.
    return GUID{fourCc(code), 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  };
  const FormatCase cases[] = {
      {"QV_UVC_RGB24_DESC", "RGB24", {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}},
       1, 24, 0},
      {"QV_UVC_RGB32_DESC", "RGB32", {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}},
       1, 32, 0},
      {"QV_UVC_I420_DESC", "I420", fourCcSubtype("I420"), 1, 12, fourCc("I420")},
      {"QV_UVC_MJPG_DESC", "MJPG", fourCcSubtype("MJPG"), 0, 24, fourCc("MJPG")},
      {"QV_UVC_H264_DESC", "H264", fourCcSubtype("H264"), 0, 16, fourCc("H264")},
      {"QV_UVC_NV12_DESC", "NV12", fourCcSubtype("NV12"), 1, 12, fourCc("NV12")},
      {"QV_UVC_YUY2_DESC", "YUY2", fourCcSubtype("YUY2"), 1, 16, fourCc("YUY2")},
  };
  Bind();
  for (const FormatCase& c : cases) {
    // One expected record per format, item 64x48@30, which both the description path and the flag
    // path must produce byte for byte.
    std::string expected(kVideoFormatRecordSize, '\0');
    FillVideoFormatRecord(reinterpret_cast<unsigned char*>(&expected[0]), c.subtype, c.fixedSizeSamples, 64, 48,
                          30.0f, 1, c.bitCount, c.compression);
    for (bool byFlag : {false, true}) {
      SCOPED_TRACE(std::string(c.flagKey) + (byFlag ? " by flag" : " by description"));
      recorder_->Clear();
      QvDictionary args = CameraArgs();
      args.erase("QV_UVC_YUY2_DESC");
      if (byFlag) {
        args["QV_UVC_VIDEO_DESC"] = QvObj("64x48@30");
        args[c.flagKey] = QvObj(true);
      } else {
        args[c.descriptionKey] = QvObj("64x48@30");
      }
      ExpectActivated(Run("UVCActivateDevice", args), 1);
      std::optional<RecordedCall> setup = VideoSetup();
      ASSERT_TRUE(setup);
      EXPECT_EQ(expected, DeviceLibraryRecorder::RecordBytes(*setup));
    }
  }
}

TEST_F(DeviceCommandTest, AtMost160RecordsFirstFormatFirst) {
  Bind();
  QvDictionary args = CameraArgs();
  std::string rgb, yuy;
  // Each list holds 100 items with a trailing comma: RGB24 widths 100 to 199 at height 100, YUY2
  // widths 300 to 399 at height 200.
  for (int i = 0; i < 100; ++i) rgb += std::to_string(100 + i) + "x100@30,";
  for (int i = 0; i < 100; ++i) yuy += std::to_string(300 + i) + "x200@30,";
  args["QV_UVC_RGB24_DESC"] = QvObj(rgb.c_str());
  args["QV_UVC_YUY2_DESC"] = QvObj(yuy.c_str());
  ExpectActivated(Run("UVCActivateDevice", args), 1);
  std::optional<RecordedCall> setup = VideoSetup();
  ASSERT_TRUE(setup);
  EXPECT_EQ("160", setup->fields[1]);
  std::string records = DeviceLibraryRecorder::RecordBytes(*setup);
  ASSERT_EQ(160 * kVideoFormatRecordSize, records.size());
  // Offset 260 holds the width. All 100 RGB24 items come first, then only 60 YUY2 items fit:
  // record 100 has width 300 and record 159 has width 359.
  EXPECT_EQ(100u, U32(records, 260));
  EXPECT_EQ(300u, U32(records, 100 * kVideoFormatRecordSize + 260));
  EXPECT_EQ(359u, U32(records, 159 * kVideoFormatRecordSize + 260));
}

struct MissingCase {
  const char* command;
  const char* missing;
  int32_t errorCode;
  Names calls;  // what ran before the check
};

TEST_F(DeviceCommandTest, MissingArgumentsEndTheCommandAfterTheStepsBeforeTheirCheck) {
  const std::vector<MissingCase> cases = {
      {"UVCActivateDevice", "AppID", -4, {}},
      {"UVCActivateDevice", "MinSampleRate", -5, {"Init"}},
      {"UVCActivateDevice", "MaxSampleRate", -6, {"Init"}},
      {"UVCActivateDevice", "Index", -2, {"Init", "SetupAudioFormatRange"}},
      {"UVCActivateDevice", "Annotator", -3, {"Init", "SetupAudioFormatRange"}},
      {"UVCActivateMic", "AppID", -4, {}},
      {"UVCActivateMic", "Index", -2, {"Init", "SetupAudioFormatRange"}},
      {"UVCActivateSpk", "Annotator", -3, {"Init", "SetupAudioFormatRange"}},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " without " + c.missing);
    // The lambda captures c by reference; that is sound because ExpectCase runs it before the loop
    // moves on.
    ExpectCase(c.command, [&](QvDictionary& args) { args.erase(c.missing); }, c.errorCode, c.calls);
  }
}

struct OutOfRangeCase {
  const char* command;
  const char* key;
  uint32_t value;
  int32_t errorCode;  // 0: accepted
  Names calls;
};

// A bus serial is AppID + Index (+ 32 at most) in 32 signed bits, and each kind has 16 devices.
TEST_F(DeviceCommandTest, AppIdsAndIndicesBeyondTheBusSerialsAreRefusedAtOnce) {
  // The check on AppID is made before Init and allows at most 2147483600, since 2147483600 + 15 +
  // 32 = 2147483647. The check on Index comes after SetupAudioFormatRange and allows 0 to 15.
  const Names activated = {"Init", "SetupAudioFormatRange", "ActivateDevice", "DeactivateDevice"};
  const std::vector<OutOfRangeCase> cases = {
      {"UVCActivateSpk", "AppID", 2147483647u, -4, {}},
      {"UVCActivateMic", "AppID", 2147483601u, -4, {}},
      {"UVCActivateSpk", "AppID", 2147483600u, 0, activated},
      {"UVCActivateDevice", "AppID", 4294967295u, -4, {}},
      {"UVCActivateMic", "Index", 16, -2, {"Init", "SetupAudioFormatRange"}},
      {"UVCActivateMic", "Index", 4294967295u, -2, {"Init", "SetupAudioFormatRange"}},
      {"UVCActivateDevice", "Index", 16, -2, {"Init", "SetupAudioFormatRange"}},
      {"UVCActivateSpk", "Index", 15, 0, activated},
  };
  for (const OutOfRangeCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " with " + c.key + " " + std::to_string(c.value));
    ExpectCase(c.command, [&](QvDictionary& args) { args[c.key] = QvObj(c.value); }, c.errorCode, c.calls);
  }
}

struct SerialZeroCase {
  const char* command;
  uint32_t appId, index;
  int32_t errorCode;  // 0: accepted
  Names calls;
};

// The device of AppID + Index (+ 16 for a microphone, + 32 for a speaker) would be bus serial 0,
// which the bus driver takes for every device: refused as an AppID beyond the serials is.
TEST_F(DeviceCommandTest, ACameraThatWouldBeBusSerialZeroIsRefusedBeforeTheLibrary) {
  const Names camera = {"Init", "SetupAudioFormatRange", "SetupVideoFormat", "ActivateDevice", "DeactivateDevice"};
  const Names audio = {"Init", "SetupAudioFormatRange", "ActivateDevice", "DeactivateDevice"};
  // Only the camera at AppID 0 and Index 0 is refused. The offsets of 16 and 32 keep the
  // microphone and the speaker away from serial 0.
  const std::vector<SerialZeroCase> cases = {
      {"UVCActivateDevice", 0, 0, -4, {}},
      {"UVCActivateDevice", 0, 1, 0, camera},
      {"UVCActivateDevice", 1, 0, 0, camera},
      {"UVCActivateMic", 0, 0, 0, audio},
      {"UVCActivateSpk", 0, 0, 0, audio},
  };
  for (const SerialZeroCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " AppID " + std::to_string(c.appId) + " Index " + std::to_string(c.index));
    ExpectCase(c.command, [&](QvDictionary& args) {
      args["AppID"] = QvObj(c.appId);
      args["Index"] = QvObj(c.index);
    }, c.errorCode, c.calls);
  }
}

TEST_F(DeviceCommandTest, MicrophoneAndSpeakerTakeTheirKindAndDefaultRates) {
  Bind();
  ExpectActivated(Run("UVCActivateMic", AudioArgs()), 1);
  QvDictionary speaker = AudioArgs();
  speaker["MinSampleRate"] = QvObj(uint32_t{16000});
  speaker["MaxSampleRate"] = QvObj(uint32_t{44100});
  ExpectActivated(Run("UVCActivateSpk", speaker), 1);
  std::vector<RecordedCall> calls = recorder_->Calls();
  ASSERT_EQ((Names{"Init", "SetupAudioFormatRange", "ActivateDevice", "DeactivateDevice",
                   "SetupAudioFormatRange", "ActivateDevice", "DeactivateDevice"}),
            recorder_->CallNames());
  // The microphone got the 48000 defaults. Init is not called again for the speaker because the
  // service and the AppID stay the same.
  EXPECT_EQ((Names{"48000", "48000"}), calls[1].fields);
  EXPECT_EQ("2", calls[2].fields[0]);
  EXPECT_EQ("Studio Mic", DeviceLibraryRecorder::ActivationName(calls[2]));
  EXPECT_EQ((Names{"2", "2"}), calls[3].fields);
  EXPECT_EQ((Names{"16000", "44100"}), calls[4].fields);
  // The speaker activates as kind 4 at index 2, and DeactivateDevice repeats both values.
  EXPECT_EQ("4", calls[5].fields[0]);
  EXPECT_EQ((Names{"4", "2"}), calls[6].fields);
}

TEST_F(DeviceCommandTest, InitRunsOncePerAppId) {
  Bind();
  Run("UVCActivateDevice", CameraArgs());
  Run("UVCActivateMic", AudioArgs(7));
  Run("UVCActivateSpk", AudioArgs(9));
  Run("UVCActivateSpk", AudioArgs(9));
  Run("UVCActivateMic", AudioArgs(7));
  Names inits;
  for (const RecordedCall& call : recorder_->Calls())
    if (call.name == "Init") inits.push_back(call.fields[0]);
  // Init runs whenever the AppID differs from the previous command's: 7, then 9 once for two
  // speaker commands, then 7 again.
  EXPECT_EQ((Names{"7", "9", "7"}), inits);
}

TEST_F(DeviceCommandTest, TheFirstCommandCallsInitAlsoForAppIdZero) {
  Bind();
  Run("UVCActivateMic", AudioArgs(0));
  ASSERT_FALSE(recorder_->Calls().empty());
  // The first command calls Init even when its AppID is 0.
  EXPECT_EQ("Init", recorder_->Calls()[0].name);
  EXPECT_EQ((Names{"0"}), recorder_->Calls()[0].fields);
}

TEST_F(DeviceCommandTest, AnActivationResultOfZeroIsAFailedAttempt) {
  Bind();
  // The first attempt answers 0 and counts as a failure, so it is deactivated and tried again, and
  // the second attempt answers 1.
  recorder_->ScriptActivations({0, 1});
  ExpectActivated(Run("UVCActivateMic", AudioArgs()), 1);
  EXPECT_EQ((Names{"Init", "SetupAudioFormatRange", "ActivateDevice", "DeactivateDevice", "ActivateDevice",
                   "DeactivateDevice"}),
            recorder_->CallNames());
}

TEST_F(DeviceCommandTest, FailedAttemptsAreUndoneAndCounted) {
  Bind();
  {
    // Three failures use up every attempt. Each attempt is followed by a DeactivateDevice, one
    // more DeactivateDevice comes at the end, and Result is the last answer, -4, while ErrorCode
    // stays 0.
    recorder_->ScriptActivations({-2, -3, -4});
    talk_base::LogCapture log;
    QvDictionary args = AudioArgs();
    args["Index"] = QvObj(uint32_t{15});  // the last index of a kind
    ExpectActivated(Run("UVCActivateMic", args), -4);
    std::vector<RecordedCall> calls = recorder_->Calls();
    EXPECT_EQ((Names{"Init", "SetupAudioFormatRange", "ActivateDevice", "DeactivateDevice",
                     "ActivateDevice", "DeactivateDevice", "ActivateDevice", "DeactivateDevice",
                     "DeactivateDevice"}),
              recorder_->CallNames());
    EXPECT_EQ("15", calls[2].fields[1]);
    const std::string tag = "QvWin32Service::UVCActivateMicSpk: ActivateDevice ";
    const std::string idx = " :: idx = 15 retry = ";
    Names expected;
    for (const char* retry : {"2", "1", "0"})
      for (const char* line : {"4", "5", "6"}) expected.push_back(tag + line + idx + retry);
    expected.push_back(tag + "end" + idx + "-1");
    EXPECT_EQ(expected, log.Messages());
  }
  {
    // The service keeps counting calls: the fourth answers 3.
    recorder_->Clear();
    recorder_->ScriptActivations({-2, -3, -4, 3});
    talk_base::LogCapture log;
    // The first camera attempt answers 3, so the activation ends at retry 2 after two log lines.
    ExpectActivated(Run("UVCActivateDevice", CameraArgs()), 3);
    EXPECT_EQ(2u, log.Messages().size());
    EXPECT_EQ("QvWin32Service::UVCActivateDevice: ActivateDevice end :: idx = 0 retry = 2",
              log.Messages().back());
  }
  {
    recorder_->Clear();
    recorder_->ScriptActivations({-2, -3, -4, 3, -5, 1});
    talk_base::LogCapture log;
    ExpectActivated(Run("UVCActivateSpk", AudioArgs()), 1);
    // No Init here, because the AppID is still 7. The first attempt answers -5 and the second
    // succeeds at retry 1.
    EXPECT_EQ((Names{"SetupAudioFormatRange", "ActivateDevice", "DeactivateDevice",
                     "ActivateDevice", "DeactivateDevice"}),
              recorder_->CallNames());
    EXPECT_EQ("QvWin32Service::UVCActivateMicSpk: ActivateDevice end :: idx = 2 retry = 1",
              log.Messages().back());
  }
}

TEST_F(DeviceCommandTest, ArgumentOfTheWrongTypeThrowsAfterTheStepsBeforeIt) {
  Bind();
  QvDictionary args = CameraArgs();
  args["Index"] = QvObj("0");
  QvDictionary results;
  EXPECT_THROW(service_->HandleCommand("UVCActivateDevice", args, results), NumBaseException);
  // The text Index throws only after Init and SetupAudioFormatRange have run.
  EXPECT_EQ((Names{"Init", "SetupAudioFormatRange"}), recorder_->CallNames());
  QvDictionary mic = AudioArgs();
  mic["Annotator"] = QvObj(int32_t{5});
  EXPECT_THROW(service_->HandleCommand("UVCActivateMic", mic, results), NumBaseException);
  // A throwing command writes no reply.
  EXPECT_TRUE(results.empty());
}

struct BindingCase {
  const char* variant;
  int32_t probe;
  int32_t camera;  // ErrorCode
  int32_t microphone;
};

TEST_F(DeviceCommandTest, ProbeAndCommandsFollowTheBoundExports) {
  const BindingCase cases[] = {
      {"", 200, 0, 0},
      {"-no-video", 200, -1, 0},
      {"-no-activate", 300, -1, -1},
      {"-no-init", 200, -1, -1},
      {"-no-audio-range", 200, -1, -1},
      {"-no-deactivate", 200, -1, -1},
  };
  // Each variant lacks one export. The probe answers 200 unless ActivateDevice is absent, which
  // gives 300. The camera needs every export; the microphone does without the video one.
  for (const BindingCase& c : cases) {
    SCOPED_TRACE(c.variant);
    Bind(c.variant);
    recorder_->Clear();
    QvDictionary probe = Run("TestUVC", QvDictionary());
    ExpectOnlyErrorCode(probe, c.probe);
    QvDictionary camera = Run("UVCActivateDevice", CameraArgs());
    EXPECT_EQ(c.camera, Value(camera, "ErrorCode"));
    QvDictionary microphone = Run("UVCActivateMic", AudioArgs());
    EXPECT_EQ(c.microphone, Value(microphone, "ErrorCode"));
    if (c.camera < 0) {
      EXPECT_EQ(1u, camera.size());
    }
    if (c.microphone < 0) {
      // A -1 comes with no recorded calls at all, not even from the camera command in the same
      // row, so the bindings are checked before the library is called.
      EXPECT_TRUE(recorder_->Calls().empty());
    }
    TearDown();
    library_ = nullptr;
  }
}

}  // namespace
