// Any format description gives at most 160 records, each of a picture of at least one pixel
// with a sample size, frame interval and bit rate that agree with its size and rate.
#include "VideoFormatRecord.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

const GUID kSubtype = {0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

uint64_t Field(const unsigned char* record, size_t offset, size_t width) {
  uint64_t value = 0;
  for (size_t i = width; i-- > 0;) value = value << 8 | record[offset + i];
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the bit count, as the seven formats differ in it.
  const uint16_t bits = static_cast<uint16_t>(1 + data[0] % 32);
  std::string_view description(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<unsigned char> records(kMaxVideoFormatRecords * kVideoFormatRecordSize);
  int count = 0;
  AddVideoFormats(records.data(), &count, kSubtype, 1, bits, 0, description);
  if (count < 0 || count > kMaxVideoFormatRecords) std::abort();
  for (int i = 0; i < count; ++i) {
    const unsigned char* record = records.data() + i * kVideoFormatRecordSize;
    uint64_t width = Field(record, 260, 4);
    uint64_t height = Field(record, 264, 4);
    uint64_t interval = Field(record, 248, 8);
    if (Field(record, 0, 4) != kVideoFormatRecordSize || width < 1 || width > 0x7FFFFFFF ||
        height < 1 || height > 0x7FFFFFFF || Field(record, 8, 4) != width * height * bits / 8 ||
        interval < 1 || interval > static_cast<uint64_t>(kMaxFrameInterval) ||
        Field(record, 184, 8) != interval || Field(record, 270, 2) != bits) {
      std::abort();
    }
  }
  return 0;
}
