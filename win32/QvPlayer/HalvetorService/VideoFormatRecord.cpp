#include "VideoFormatRecord.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// MEDIATYPE_Video and FORMAT_VideoInfo.
const GUID kMediaTypeVideo = {0x73646976, 0x0000, 0x0010,
                              {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kFormatVideoInfo = {0x05589F80, 0xC356, 0x11CE,
                               {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

const float kIntervalUnitsPerSecond = 10000000.0f;
const uint32_t kCropGranularityX = 8;
const uint32_t kCropGranularityY = 1;
const uint32_t kBitmapInfoHeaderSize = 40;

class RecordWriter {
 public:
  explicit RecordWriter(unsigned char* record) : record_(record) {
    std::memset(record_, 0, kVideoFormatRecordSize);
  }

  void U16(size_t offset, uint16_t value) {
    for (size_t i = 0; i < 2; ++i) record_[offset + i] = static_cast<unsigned char>(value >> (8 * i));
  }
  void U32(size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) record_[offset + i] = static_cast<unsigned char>(value >> (8 * i));
  }
  void U64(size_t offset, uint64_t value) {
    for (size_t i = 0; i < 8; ++i) record_[offset + i] = static_cast<unsigned char>(value >> (8 * i));
  }
  void Size(size_t offset, int32_t width, int32_t height) {
    U32(offset, static_cast<uint32_t>(width));
    U32(offset + 4, static_cast<uint32_t>(height));
  }
  void Guid(size_t offset, const GUID& guid) {
    U32(offset, guid.Data1);
    U16(offset + 4, guid.Data2);
    U16(offset + 6, guid.Data3);
    std::memcpy(record_ + offset + 8, guid.Data4, sizeof(guid.Data4));
  }

 private:
  unsigned char* record_;
};

// w x h x bits as the two's complement 64-bit product (unsigned arithmetic cannot overflow).
uint64_t FrameBits(int32_t width, int32_t height, uint16_t bitCount) {
  return static_cast<uint64_t>(static_cast<int64_t>(width)) *
         static_cast<uint64_t>(static_cast<int64_t>(height)) * bitCount;
}

// 10,000,000 / rate in single precision, truncated toward zero; 0 when there is no such
// 64-bit value.
int64_t FrameInterval(float rate) {
  float interval = kIntervalUnitsPerSecond / rate;
  if (!std::isfinite(interval) || std::fabs(interval) >= 9.2e18f) return 0;
  return static_cast<int64_t>(interval);
}

// frame bits x rate in single precision, truncated toward zero and saturated at 32 bits.
uint32_t BitRate(uint64_t frameBits, float rate) {
  float bitRate = static_cast<float>(frameBits) * rate;
  if (!(bitRate >= 0.0f)) return 0;
  if (bitRate >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(bitRate);
}

// A record describes a picture of at least one pixel, a frame that fits in the 32-bit
// sample size, and a frame interval of at least 100 ns and at most the longest offered.
bool IsDescribable(int32_t width, int32_t height, float rate, uint16_t bitCount) {
  if (width < 1 || height < 1) return false;
  if (FrameBits(width, height, bitCount) / 8 > 0xFFFFFFFFu) return false;
  if (!std::isfinite(rate) || rate <= 0.0f) return false;
  float interval = kIntervalUnitsPerSecond / rate;
  return std::isfinite(interval) && interval >= 1.0f &&
         interval <= static_cast<float>(kMaxFrameInterval);
}

bool IsFormatSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer as formatted input reads one: leading white space, an optional sign,
// digits. A value outside 32 bits gives no value.
bool ReadInt(const char** text, int32_t* value) {
  const char* p = *text;
  while (IsFormatSpace(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > 2147483648LL) return false;
  }
  int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > 2147483647LL) return false;
  *value = static_cast<int32_t>(signedValue);
  *text = p;
  return true;
}

// "<width>x<height>@<rate>"; what follows the rate is ignored.
bool ParseItem(const char* item, int32_t* width, int32_t* height, float* rate) {
  const char* p = item;
  if (!ReadInt(&p, width) || *p++ != 'x') return false;
  if (!ReadInt(&p, height) || *p++ != '@') return false;
  char* end = nullptr;
  *rate = std::strtof(p, &end);
  return end != p;
}

}  // namespace

void FillVideoFormatRecord(unsigned char* record, const GUID& subtype, uint32_t fixedSizeSamples,
                           int32_t width, int32_t height, float rate, uint16_t planes,
                           uint16_t bitCount, uint32_t compression) {
  const uint64_t frameBits = FrameBits(width, height, bitCount);
  const uint32_t sampleSize = static_cast<uint32_t>(frameBits / 8);
  const uint64_t interval = static_cast<uint64_t>(FrameInterval(rate));
  const uint32_t bitRate = BitRate(frameBits, rate);

  RecordWriter out(record);
  // The data range.
  out.U32(0, static_cast<uint32_t>(kVideoFormatRecordSize));
  out.U32(8, sampleSize);
  out.Guid(16, kMediaTypeVideo);
  out.Guid(32, subtype);
  out.Guid(48, kFormatVideoInfo);
  out.U32(64, fixedSizeSamples);
  // The stream configuration capabilities.
  out.Guid(80, kFormatVideoInfo);
  out.Size(100, width, height);
  out.Size(108, width, height);
  out.Size(116, width, height);
  out.U32(124, kCropGranularityX);
  out.U32(128, kCropGranularityY);
  out.U32(132, kCropGranularityX);
  out.U32(136, kCropGranularityY);
  out.Size(140, width, height);
  out.Size(148, width, height);
  out.U32(156, kCropGranularityX);
  out.U32(160, kCropGranularityY);
  out.U64(184, interval);
  out.U64(192, static_cast<uint64_t>(kMaxFrameInterval));
  out.U32(200, bitRate);
  out.U32(204, bitRate);
  // The video information header and its bitmap header.
  out.U32(240, bitRate);
  out.U64(248, interval);
  out.U32(256, kBitmapInfoHeaderSize);
  out.Size(260, width, height);
  out.U16(268, planes);
  out.U16(270, bitCount);
  out.U32(272, compression);
  out.U32(276, sampleSize);
}

void AddVideoFormats(unsigned char* records, int* count, const GUID& subtype,
                     uint32_t fixedSizeSamples, uint16_t bitCount, uint32_t compression,
                     std::string_view description) {
  size_t start = 0;
  // The scan ends as soon as the buffer is full, however many items are left.
  while (start <= description.size() && *count < kMaxVideoFormatRecords) {
    size_t comma = description.find(',', start);
    if (comma == std::string_view::npos) comma = description.size();
    std::string item(description.substr(start, comma - start));
    start = comma + 1;
    int32_t width = 0;
    int32_t height = 0;
    float rate = 0.0f;
    if (item.empty() || !ParseItem(item.c_str(), &width, &height, &rate)) continue;
    if (!IsDescribable(width, height, rate, bitCount)) continue;
    FillVideoFormatRecord(records + static_cast<size_t>(*count) * kVideoFormatRecordSize, subtype,
                          fixedSizeSamples, width, height, rate, 1, bitCount, compression);
    ++*count;
  }
}
