/*
 * Checks that CommandFrameHeader writes and reads its three 16-bit fields big-endian in kSize
 * bytes, in the order type, reserved, length. Write must emit zero for reserved whatever the field
 * holds, while Read returns whatever the bytes contain.
 */
#include "common/CommandFrameHeader.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandFrameHeaderTest, FieldsAreBigEndianAndReservedIsWrittenAsZero) {
  CommandFrameHeader header;
  header.type = CMD_FRAME_REPLY;
  header.reserved = 0xABCD;
  header.length = 0x1234;
  // The buffer is prefilled with 9s, so any byte that Write leaves untouched fails the comparison.
  uint8_t bytes[CommandFrameHeader::kSize] = {9, 9, 9, 9, 9, 9};
  header.Write(bytes);
  const uint8_t expected[] = {0x00, 0x04, 0x00, 0x00, 0x12, 0x34};
  for (size_t i = 0; i < CommandFrameHeader::kSize; ++i) EXPECT_EQ(expected[i], bytes[i]) << i;

  const uint8_t wire[] = {0x00, 0x02, 0xFF, 0xEE, 0xFF, 0xFF};
  const CommandFrameHeader read = CommandFrameHeader::Read(wire);
  EXPECT_EQ(CMD_FRAME_REQUEST, read.type);
  EXPECT_EQ(0xFFEE, read.reserved);
  EXPECT_EQ(65535, read.length);
}

}  // namespace
