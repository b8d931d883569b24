/*
 * Checks the byte records DriverRecords builds for bus, monitor, event-handle, frame-push and
 * audio-property requests against layouts spelled out byte by byte. Whole vectors are compared, so
 * a field that moves, widens or loses its zero padding fails; every multi-byte field here is
 * little-endian.
 */
#include "virtual_devices/DriverRecords.h"

#include <ks.h>
#include <ksmedia.h>

#include <gtest/gtest.h>

namespace {

typedef std::vector<uint8_t> Bytes;

// Appends a zero byte after each char, which gives the UTF-16LE code units for the plain ASCII ids
// used in these tests.
Bytes Utf16(const std::string& text) {
  Bytes bytes;
  for (char c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(0);
  }
  return bytes;
}

TEST(DriverRecordsTest, PlugInRecordHoldsSizeSerialAndDoubleTerminatedId) {
  struct Case {
    std::string id;
    size_t n;
  };
  for (const Case& c : {Case{"VBUS\\VCAM", 22}, Case{"VBUS\\VAUDIO", 26}, Case{"VBUS\\VSPEAKER", 30},
                        Case{"ost\\VMonitor", 28}}) {
    // A 4-byte 8 and the serial 101 (0x65) come first, then the id and two UTF-16 nulls; for
    // VBUS\VCAM, which is 9 chars, n is 9 * 2 + 4 = 22.
    Bytes expected = {8, 0, 0, 0, 0x65, 0, 0, 0};
    Bytes id = Utf16(c.id);
    expected.insert(expected.end(), id.begin(), id.end());
    expected.insert(expected.end(), {0, 0, 0, 0});
    Bytes record = DriverRecords::BusPlugInRequest(101, c.id);
    EXPECT_EQ(record, expected) << c.id;
    EXPECT_EQ(record.size(), 8 + c.n) << c.id;
  }
}

TEST(DriverRecordsTest, UnplugAndMonitorRecords) {
  EXPECT_EQ(DriverRecords::BusUnplugRequest(0x01020304),
            (Bytes{16, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(DriverRecords::MonitorRequest(7, 0xA0B0C0D0),
            (Bytes{20, 0, 0, 0, 7, 0, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

int64_t Int64At(const Bytes& bytes, size_t offset) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[offset + i];
  return static_cast<int64_t>(value);
}

TEST(DriverRecordsTest, EventAndFrameRecordsCarryWholeValues) {
  HANDLE events[3] = {reinterpret_cast<HANDLE>(0x10), reinterpret_cast<HANDLE>(-2), reinterpret_cast<HANDLE>(0x7f)};
  Bytes handles = DriverRecords::EventHandleRecord(events);
  ASSERT_EQ(handles.size(), 24u);
  EXPECT_EQ(Int64At(handles, 0), 0x10);
  EXPECT_EQ(Int64At(handles, 8), -2);  // sign-extended
  EXPECT_EQ(Int64At(handles, 16), 0x7f);

  static const uint8_t frame[4] = {};
  Bytes push = DriverRecords::FramePushRecord(frame, 0x11223344, -5);
  ASSERT_EQ(push.size(), 24u);
  EXPECT_EQ(Int64At(push, 0), static_cast<int64_t>(reinterpret_cast<intptr_t>(frame)));
  EXPECT_EQ(Bytes(push.begin() + 8, push.begin() + 16), (Bytes{0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0}));
  EXPECT_EQ(Int64At(push, 16), -5);
}

TEST(DriverRecordsTest, AudioPropertyIsTheDevSpecificNodeRequest) {
  Bytes get = DriverRecords::AudioDevSpecificProperty(9, false);
  Bytes set = DriverRecords::AudioDevSpecificProperty(7, true);
  ASSERT_EQ(get.size(), 48u);
  ASSERT_EQ(set.size(), 48u);
  // KSPROPSETID_Audio {45FFAAA0-6E1B-11D0-BCF2-444553540000}.
  Bytes audioSet = {0xA0, 0xAA, 0xFF, 0x45, 0x1B, 0x6E, 0xD0, 0x11, 0xBC, 0xF2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
  EXPECT_EQ(Bytes(get.begin(), get.begin() + 16), audioSet);
  // After the 16-byte set come the property id 28, then the flags with 1 (get) or 2 (set) in the
  // low byte and 0x10 in the top byte, then the node id passed in; the remaining 20 bytes stay
  // zero.
  EXPECT_EQ(Bytes(get.begin() + 16, get.begin() + 28), (Bytes{28, 0, 0, 0, 1, 0, 0, 0x10, 9, 0, 0, 0}));
  EXPECT_EQ(Bytes(set.begin() + 16, set.begin() + 28), (Bytes{28, 0, 0, 0, 2, 0, 0, 0x10, 7, 0, 0, 0}));
  EXPECT_EQ(Bytes(get.begin() + 28, get.end()), Bytes(20, 0));
}

}  // namespace
