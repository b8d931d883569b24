#pragma once
// UTF-8 and UTF-16 conversions shared by the machine and the API layer above it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

class TextCodec {
 public:
  // Invalid sequences become U+FFFD, one for each maximal ill-formed subpart; *invalid tells
  // whether any was met.
  static std::u16string Utf8ToUtf16(std::string_view text, bool* invalid = nullptr);
  // Lone surrogates become U+FFFD.
  static std::string Utf16ToUtf8(std::u16string_view units, bool* invalid = nullptr);

  // The registry and wire form of wide text: two little-endian bytes per code unit.
  static std::vector<uint8_t> ToUtf16Le(std::u16string_view units);
  static std::u16string FromUtf16Le(const uint8_t* bytes, size_t size);

  // Names of keys, files and services match without regard to case (ASCII letters).
  static std::string FoldCase(std::string_view text);
  static bool EqualsIgnoreCase(std::string_view a, std::string_view b);
};

}  // namespace machine
