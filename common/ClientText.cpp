/*
 * Copies up to limit bytes of a client's text into a printable one-line form, escaping each byte
 * that could break or fake a log line, and appends the full length when it cut the text.
 */
#include "common/ClientText.h"

std::string ClientText(const std::string& text, size_t limit) {
  static const char kHex[] = "0123456789ABCDEF";
  const size_t shown = text.size() < limit ? text.size() : limit;
  std::string out;
  out.reserve(shown + 16);
  for (size_t i = 0; i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c > 0x7E) {
          out += "\\x";
          out += kHex[c >> 4];
          // High nibble, then low: byte 0xE9 gives "\xE9".
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  if (shown < text.size()) {
    out += "...(" + std::to_string(text.size()) + " bytes)";
  }
  return out;
}
