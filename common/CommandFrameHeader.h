#pragma once
// The 6-byte header in front of every command message body: three 16-bit big-endian fields.
#include <cstddef>
#include <cstdint>

enum CommandFrameType : uint16_t {
  CMD_FRAME_REQUEST = 2,
  CMD_FRAME_REPLY = 4,
};

struct CommandFrameHeader {
  static const size_t kSize = 6;

  uint16_t type = 0;
  uint16_t reserved = 0;  // written as 0, ignored when read
  uint16_t length = 0;    // body bytes after the header

  static CommandFrameHeader Read(const uint8_t bytes[kSize]);
  void Write(uint8_t bytes[kSize]) const;
};
