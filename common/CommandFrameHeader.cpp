/*
 * Converts between the header struct and its six wire bytes, two big-endian bytes per field; Read
 * keeps whatever reserved holds, while Write always sends 0 there.
 */
#include "common/CommandFrameHeader.h"

namespace {

uint16_t ReadBigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void WriteBigEndian16(uint16_t value, uint8_t* p) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

CommandFrameHeader CommandFrameHeader::Read(const uint8_t bytes[kSize]) {
  CommandFrameHeader header;
  // Bytes 00 02 00 00 01 2C read as type 2, length 300.
  header.type = ReadBigEndian16(bytes);
  header.reserved = ReadBigEndian16(bytes + 2);
  header.length = ReadBigEndian16(bytes + 4);
  return header;
}

void CommandFrameHeader::Write(uint8_t bytes[kSize]) const {
  WriteBigEndian16(type, bytes);
  WriteBigEndian16(0, bytes + 2);
  WriteBigEndian16(length, bytes + 4);
}
