#pragma once
// The video format records that a camera offers as its data ranges: one record of 296 bytes
// per picture size and frame rate, laid out as the kernel-streaming video data range
// (KS_DATARANGE_VIDEO), little-endian.
#include <windows.h>
#include <guiddef.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kVideoFormatRecordSize = 296;
// Room for the records of one camera command.
constexpr int kMaxVideoFormatRecords = 160;

// The longest frame interval a record offers, in 100 ns units (64 s).
constexpr int64_t kMaxFrameInterval = 640000000;

// Fills all 296 bytes of record for one size and rate.
void FillVideoFormatRecord(unsigned char* record, const GUID& subtype, uint32_t fixedSizeSamples,
                           int32_t width, int32_t height, float rate, uint16_t planes,
                           uint16_t bitCount, uint32_t compression);

// Appends to records, from position *count on, one record per usable item of description
// ("<width>x<height>@<rate>" items separated by ","), while fewer than kMaxVideoFormatRecords
// are stored. Items that do not parse, or whose size or rate no record can describe, are
// skipped.
void AddVideoFormats(unsigned char* records, int* count, const GUID& subtype,
                     uint32_t fixedSizeSamples, uint16_t bitCount, uint32_t compression,
                     std::string_view description);
