#pragma once
// One control on its way from the control manager to a service's dispatcher. On the
// channel it travels as little-endian 32-bit fields: magic, name length, name, control,
// event type, data length, data; the answer is one 32-bit field, the handler's result.
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

struct ControlRequest {
  std::string service;
  uint32_t control = 0;
  uint32_t eventType = 0;
  std::vector<uint8_t> eventData;

  std::string Encode() const;
  // Reads one request from a connected socket; false on a short or malformed frame.
  static bool ReadFrom(int fd, ControlRequest* request);

  static bool WriteAll(int fd, const void* data, size_t size);
  static bool ReadAll(int fd, void* data, size_t size);
  static void PutU32(std::string& out, uint32_t value);
  static uint32_t GetU32(const uint8_t* bytes);
};

}  // namespace machine
