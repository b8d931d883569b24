#pragma once
// Base64 with the standard alphabet and "=" padding.
#include <cstddef>
#include <string>

namespace talk_base {

class Base64 {
 public:
  enum DecodeFlags {
    // Only alphabet symbols, the length a multiple of four, padding only at the end.
    DO_STRICT = 0,
    // Skips every other character, takes missing padding, stops at the first padding and
    // never fails; a last group of two or three symbols gives one or two bytes.
    DO_LAX = 1,
  };

  // No line breaks; the last group padded with "=".
  static void EncodeFromArray(const void* data, size_t len, std::string* result);
  static std::string Encode(const std::string& data);

  // Replaces *result with the decoded bytes. *data_used (may be null) receives the count of
  // characters consumed: all of them in lax mode. False on malformed text in strict mode.
  static bool DecodeFromArray(const char* data, size_t len, DecodeFlags flags,
                              std::string* result, size_t* data_used);
  static std::string Decode(const std::string& data, DecodeFlags flags);
};

}  // namespace talk_base
