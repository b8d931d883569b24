// The 296-byte video format records and the parsing of format descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "VideoFormatRecord.h"

namespace {

const GUID kYuy2Subtype = {0x32595559, 0x0000, 0x0010,
                           {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kRgb32Subtype = {0xE436EB7E, 0x524F, 0x11CE,
                            {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// The compression value given to the YUY2 records; the RGB32 record gets 0.
const uint32_t kYuy2 = 0x32595559;

// Written out field by field from the published layout, independently of the code.
const char kYuy2At30[] =
    "280100000000000000483f00000000007669647300001000800000aa00389b715955593200001000800000aa"
    "00389b71809f580556c3ce11bf0100aa0055595a01000000000000000000000000000000809f580556c3ce11"
    "bf0100aa0055595a000000008007000038040000800700003804000080070000380400000800000001000000"
    "0800000001000000800700003804000080070000380400000800000001000000000000000000000000000000"
    "0000000000000000151605000000000000a02526000000000080533b0080533b000000000000000000000000"
    "00000000000000000000000000000000000000000080533b0000000015160500000000002800000080070000"
    "38040000010010005955593200483f0000000000000000000000000000000000";
const char kRgb32UhdAt60[] =
    "28010000000000000040fa01000000007669647300001000800000aa00389b717eeb36e44f52ce119f530020"
    "af0ba770809f580556c3ce11bf0100aa0055595a01000000000000000000000000000000809f580556c3ce11"
    "bf0100aa0055595a00000000000f000070080000000f000070080000000f0000700800000800000001000000"
    "0800000001000000000f000070080000000f0000700800000800000001000000000000000000000000000000"
    "00000000000000000a8b02000000000000a0252600000000ffffffffffffffff000000000000000000000000"
    "0000000000000000000000000000000000000000ffffffff000000000a8b02000000000028000000000f0000"
    "7008000001002000000000000040fa0100000000000000000000000000000000";

// Each pair of hex digits becomes one byte; the i + 1 < size test drops a trailing odd digit.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::string Filled(const GUID& subtype, uint32_t fixed, int32_t w, int32_t h, float rate,
                   uint16_t bits, uint32_t compression) {
  // Pre-filled with 0xCC, so any byte FillVideoFormatRecord leaves unwritten stays 0xCC and breaks
  // a comparison that expects zero there.
  std::vector<unsigned char> record(kVideoFormatRecordSize, 0xCC);
  FillVideoFormatRecord(record.data(), subtype, fixed, w, h, rate, 1, bits, compression);
  return std::string(record.begin(), record.end());
}

// Little-endian read: the loop starts at the highest byte and shifts it up, so bytes 01 02 03 04
// give 0x04030201.
uint32_t U32(const std::string& record, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(record[offset + i]);
  return value;
}

uint64_t U64(const std::string& record, size_t offset) {
  // Low word first, high word shifted up 32 bits.
  return U32(record, offset) | static_cast<uint64_t>(U32(record, offset + 4)) << 32;
}

TEST(VideoFormatRecordTest, RecordsMatchThePublishedLayoutByteForByte) {
  // Two hex digits per byte, so the string must be exactly twice the record size.
  ASSERT_EQ(kVideoFormatRecordSize * 2, std::strlen(kYuy2At30));
  EXPECT_EQ(FromHex(kYuy2At30), Filled(kYuy2Subtype, 1, 1920, 1080, 30.0f, 16, kYuy2));
  // The bit rate saturates at 32 bits.
  EXPECT_EQ(FromHex(kRgb32UhdAt60), Filled(kRgb32Subtype, 1, 3840, 2160, 60.0f, 32, 0));
}

// The interval is 10000000 divided by the rate in single precision and truncated, in 100 ns units;
// the bit rate is width × height × bits × rate, e.g. 1920 × 1080 × 16 × 30 = 995328000.
TEST(VideoFormatRecordTest, IntervalAndBitRateInSinglePrecision) {
  struct Case {
    float rate;
    uint64_t interval;
    uint32_t bitRate;
  };
  for (const Case& c : {Case{30.0f, 333333, 995328000}, Case{29.97f, 333667, 994332672},
                        Case{60.0f, 166666, 1990656000},
                        // Single precision rounds this interval up past a whole number.
                        Case{1.1f, 9090909, 36495360}}) {
    SCOPED_TRACE(c.rate);
    std::string record = Filled(kYuy2Subtype, 1, 1920, 1080, c.rate, 16, kYuy2);
    // 1920 × 1080 × 2 bytes per pixel = 4147200, the sample size stored at two offsets.
    EXPECT_EQ(4147200u, U32(record, 8));
    EXPECT_EQ(4147200u, U32(record, 276));
    EXPECT_EQ(c.interval, U64(record, 184));
    EXPECT_EQ(c.interval, U64(record, 248));
    // This field holds the same value for every rate, equal to the longest interval accepted in
    // ItemsNoRecordCanDescribeAreSkipped.
    EXPECT_EQ(640000000u, U64(record, 192));
    for (size_t offset : {200, 204, 240}) EXPECT_EQ(c.bitRate, U32(record, offset));
  }
}

struct Parsed {
  int32_t width;
  int32_t height;
  uint64_t interval;
};

// Runs AddVideoFormats on an empty buffer sized for kMaxVideoFormatRecords records and reads back
// width, height and interval of each record written.
std::vector<Parsed> ParseDescription(const std::string& description, uint16_t bits = 16) {
  std::vector<unsigned char> records(kMaxVideoFormatRecords * kVideoFormatRecordSize);
  int count = 0;
  AddVideoFormats(records.data(), &count, kYuy2Subtype, 1, bits, kYuy2, description);
  std::vector<Parsed> parsed;
  for (int i = 0; i < count; ++i) {
    std::string record(records.begin() + i * kVideoFormatRecordSize,
                       records.begin() + (i + 1) * kVideoFormatRecordSize);
    parsed.push_back({static_cast<int32_t>(U32(record, 260)),
                      static_cast<int32_t>(U32(record, 264)), U64(record, 248)});
  }
  return parsed;
}

// Each item is WIDTHxHEIGHT@RATE read as formatted input reads numbers: whitespace and a '+' sign
// may precede a number and an exponent is allowed, but nothing may stand between a width and its
// x.
TEST(VideoFormatRecordTest, ItemsAreReadAsFormattedInputReadsThem) {
  struct Case {
    const char* item;
    bool accepted;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t interval = 0;
  };
  const Case cases[] = {
      {"1920x1080@30", true, 1920, 1080, 333333},
      {" 1280x 720@ 29.97", true, 1280, 720, 333667},
      {"+640x+480@15", true, 640, 480, 666666},
      {"640x480@30fps", true, 640, 480, 333333},  // what follows the rate is ignored
      {"640x480@3e1", true, 640, 480, 333333},
      {"1920X1080@30", false},  // the x is lower case only
      {"1920 x1080@30", false},
      {"1920x1080", false},
      {"1920x1080@", false},
      {"x1080@30", false},
      {"1920x1080@fps", false},
      {"99999999999x480@30", false},  // outside 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    std::vector<Parsed> parsed = ParseDescription(c.item);
    ASSERT_EQ(c.accepted ? 1u : 0u, parsed.size());
    if (!c.accepted) continue;
    EXPECT_EQ(c.width, parsed[0].width);
    EXPECT_EQ(c.height, parsed[0].height);
    EXPECT_EQ(c.interval, parsed[0].interval);
  }
}

// These items parse but give no record: zero or negative sizes, a rate that is not a positive
// finite number, an interval out of range, or a sample size past 32 bits, since 65536 × 65536 × 4
// bytes is 2^34.
TEST(VideoFormatRecordTest, ItemsNoRecordCanDescribeAreSkipped) {
  const char* items[] = {
      "0x480@30",    "640x0@30",      "-640x480@30",  "640x-480@30",
      "640x480@0",   "640x480@-30",   "640x480@inf",  "640x480@nan",
      "640x480@0.01",  // a frame interval beyond the longest offered
      "640x480@2e7",   // a frame interval below 100 ns
      "65536x65536@30",  // a frame beyond the 32-bit sample size
  };
  for (const char* item : items) {
    SCOPED_TRACE(item);
    EXPECT_TRUE(ParseDescription(item, 32).empty());
  }
  // The limits themselves are usable.
  std::vector<Parsed> edges = ParseDescription("1x1@0.015625,1x1@1e7");
  ASSERT_EQ(2u, edges.size());
  EXPECT_EQ(640000000u, edges[0].interval);
  EXPECT_EQ(1u, edges[1].interval);
}

// Empty or unparsable items between commas take no slot, and the 160-record limit holds across
// calls that share count.
TEST(VideoFormatRecordTest, EmptyAndInvalidItemsDoNotCountAndTheBufferEndsAt160) {
  std::vector<Parsed> parsed = ParseDescription(",,1920x1080@30,,junk,1280x720@60,");
  ASSERT_EQ(2u, parsed.size());
  EXPECT_EQ(1920, parsed[0].width);
  EXPECT_EQ(1280, parsed[1].width);

  std::vector<unsigned char> records(kMaxVideoFormatRecords * kVideoFormatRecordSize);
  std::string first, second;
  // 100 items each: the first call adds 100, the second only 60 before the buffer is full, the
  // third none.
  for (int i = 0; i < 100; ++i) first += std::to_string(100 + i) + "x100@30,";
  for (int i = 0; i < 100; ++i) second += std::to_string(300 + i) + "x200@30,";
  int count = 0;
  AddVideoFormats(records.data(), &count, kYuy2Subtype, 1, 16, kYuy2, first);
  EXPECT_EQ(100, count);
  AddVideoFormats(records.data(), &count, kRgb32Subtype, 1, 32, 0, second);
  EXPECT_EQ(160, count);
  AddVideoFormats(records.data(), &count, kRgb32Subtype, 1, 32, 0, "640x480@30");
  EXPECT_EQ(160, count);
  std::string last(records.end() - kVideoFormatRecordSize, records.end());
  // Second-format widths start at 300, so 300 + 59 in the last slot shows the second call stopped
  // after its 60th item.
  EXPECT_EQ(359u, U32(last, 260));  // the 60th item of the second format
}

}  // namespace
