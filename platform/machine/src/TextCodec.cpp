/*
 * Converts text between UTF-8 and UTF-16 and between UTF-16 units and little-endian bytes, and
 * folds or compares ASCII letters without regard to case. Decoding UTF-8 reads a lead byte through
 * SequenceLength, checks the second byte with SecondByteValid and the rest as continuation bytes,
 * then emits the code point through AppendUtf16. Encoding joins surrogate pairs and emits through
 * AppendUtf8. Malformed input never stops a conversion: each bad part becomes U+FFFD, and the
 * optional invalid flag reports that this happened. No state is shared between calls.
 */
#include <machine/TextCodec.h>

namespace machine {
namespace {

// Stands in for each undecodable part; being below 0x10000, it takes one UTF-16 unit and three
// UTF-8 bytes.
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    // For example, U+1F600 less 0x10000 is 0xF600, giving the high unit 0xD800 + 0x3D = 0xD83D and
    // the low unit 0xDC00 + 0x200 = 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  // The byte count follows the code point's size; for example, U+00E9 gives 0xC0 | 3 = C3, then
  // 0x80 | 0x29 = A9.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The range the second byte of a sequence must fall in, which excludes overlong forms,
// surrogates and values above U+10FFFF.
bool SecondByteValid(unsigned char lead, unsigned char second) {
  // E0 with a second byte of at least A0 rules out overlong three-byte forms, ED with at most 9F
  // rules out surrogates, F0 with at least 90 rules out overlong four-byte forms, and F4 with at
  // most 8F stays at or below U+10FFFF.
  if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;
  if (lead == 0xED) return second >= 0x80 && second <= 0x9F;
  if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
  if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
  return second >= 0x80 && second <= 0xBF;
}

int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  // Continuation bytes 80 to BF, the overlong leads C0 and C1, and F5 to FF give 0, so the byte
  // becomes U+FFFD on its own.
  return 0;
}

}  // namespace

std::u16string TextCodec::Utf8ToUtf16(std::string_view text, bool* invalid) {
  std::u16string out;
  out.reserve(text.size());
  bool bad = false;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    int length = SequenceLength(lead);
    if (length == 1) {
      out.push_back(lead);
      ++i;
      continue;
    }
    if (length == 0) {
      bad = true;
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three and 0x07 for
    // four.
    char32_t cp = lead & (0x7F >> length);
    int taken = 1;
    // Stops at the end of the text, so a sequence cut off there leaves taken below length.
    for (; taken < length && i + taken < text.size(); ++taken) {
      unsigned char next = static_cast<unsigned char>(text[i + taken]);
      bool ok = taken == 1 ? SecondByteValid(lead, next) : (next & 0xC0) == 0x80;
      if (!ok) break;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Advances only past the accepted bytes, so a byte that breaks a sequence is read again as a
    // lead. For example, E2 41 gives U+FFFD and then 'A'.
    i += taken;
    if (taken < length) {
      bad = true;
      out.push_back(kReplacement);
    } else {
      AppendUtf16(out, cp);
    }
  }
  if (invalid) *invalid = bad;
  return out;
}

std::string TextCodec::Utf16ToUtf8(std::u16string_view units, bool* invalid) {
  std::string out;
  out.reserve(units.size());
  bool bad = false;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t unit = units[i];
    // Two units are joined only when a high surrogate is directly followed by a low one; the ++i
    // below then skips the low one.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // For example, D83D DE00 gives (0x3D << 10) + 0x200 = 0xF600, plus 0x10000, which is
      // U+1F600.
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      bad = true;
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  if (invalid) *invalid = bad;
  return out;
}

std::vector<uint8_t> TextCodec::ToUtf16Le(std::u16string_view units) {
  std::vector<uint8_t> bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

std::u16string TextCodec::FromUtf16Le(const uint8_t* bytes, size_t size) {
  std::u16string units;
  units.reserve(size / 2);
  // An odd last byte is dropped; for example, 5 bytes give 2 units.
  for (size_t i = 0; i + 1 < size; i += 2)
    units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return units;
}

std::string TextCodec::FoldCase(std::string_view text) {
  std::string out(text);
  // Only A to Z change; every other byte, including each byte of a UTF-8 sequence, stays as it is.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool TextCodec::EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace machine
