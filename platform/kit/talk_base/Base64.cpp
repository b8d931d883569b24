/*
 * Encodes bytes as Base64 text and decodes it back in strict or lax mode. Encoding turns each
 * three bytes into four 6-bit alphabet indexes, padding a short last group. Decoding maps each
 * character through a table built at compile time, where every byte outside the alphabet holds
 * kNotSymbol. Both decoders pack symbols into a 24-bit value and share PutGroup to emit one to
 * three bytes.
 */
#include <talk_base/Base64.h>

#include <cstdint>

namespace talk_base {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kPad = '=';
constexpr uint8_t kNotSymbol = 0xFF;

struct DecodeTable {
  uint8_t value[256];
  constexpr DecodeTable() : value() {
    for (uint8_t& v : value) v = kNotSymbol;
    // Each alphabet character's byte gets its index, so 'A' maps to 0 and '/' maps to 63.
    for (uint8_t i = 0; i < 64; ++i) value[static_cast<uint8_t>(kAlphabet[i])] = i;
  }
};

// Made by the compiler, so that a lookup needs no first-use check.
constexpr DecodeTable kDecodeTable;

uint8_t SymbolValue(char c) { return kDecodeTable.value[static_cast<uint8_t>(c)]; }

// Writes the bytes of a group of 2 to 4 symbols, whose bits stand first in the 24 of bits.
char* PutGroup(uint32_t bits, int count, char* next) {
  *next++ = static_cast<char>(bits >> 16);
  // A count of 2 gives one byte, 3 gives two and 4 gives three, since each symbol holds 6 of the
  // 24 bits.
  if (count > 2) *next++ = static_cast<char>((bits >> 8) & 0xFF);
  if (count > 3) *next++ = static_cast<char>(bits & 0xFF);
  return next;
}

void DecodeLax(const char* data, size_t len, std::string* out) {
  // Written in place: four symbols give three bytes, so the text's length bounds the bytes.
  const size_t start = out->size();
  out->resize(start + len / 4 * 3 + 2);
  char* next = &(*out)[start];
  uint32_t bits = 0;
  int count = 0;
  // Decoding stops at the first '=' even if more symbols follow, so "QQ==Zm9v" gives only "A".
  for (size_t i = 0; i < len && data[i] != kPad; ++i) {
    const uint8_t v = SymbolValue(data[i]);
    if (v == kNotSymbol) continue;
    bits = (bits << 6) | v;
    if (++count == 4) {
      next = PutGroup(bits, 4, next);
      bits = 0;
      count = 0;
    }
  }
  // A last group of two or three symbols gives one or two bytes.
  if (count >= 2) next = PutGroup(bits << (6 * (4 - count)), count, next);
  // Shrinks to the bytes actually written. A lone trailing symbol (count 1) holds only 6 bits and
  // yields nothing.
  out->resize(static_cast<size_t>(next - out->data()));
}

bool DecodeStrict(const char* data, size_t len, std::string* out, size_t* used) {
  *used = 0;
  // Text whose length is not a multiple of four fails at once with *used 0. Empty text succeeds
  // with no bytes.
  if (len % 4 != 0) return false;
  for (size_t i = 0; i < len; i += 4) {
    const bool last = i + 4 == len;
    int count = 4;
    // Padding is only recognised in the last group. A '=' anywhere else maps to kNotSymbol and
    // fails the decode.
    if (last && data[i + 3] == kPad) count = data[i + 2] == kPad ? 2 : 3;
    uint8_t group[4];
    for (int k = 0; k < count; ++k) {
      group[k] = SymbolValue(data[i + k]);
      if (group[k] == kNotSymbol) return false;
    }
    // The bits that padding drops must be zero, so that each text has one meaning.
    if (count == 2 && (group[1] & 0x0F) != 0) return false;
    if (count == 3 && (group[2] & 0x03) != 0) return false;
    const uint32_t bits = (uint32_t{group[0]} << 18) | (uint32_t{group[1]} << 12) |
                          (count > 2 ? uint32_t{group[2]} << 6 : 0) | (count > 3 ? group[3] : 0);
    char bytes[3];
    // Groups are appended as they pass, so on a later failure *result keeps the bytes of the
    // earlier groups and *used marks where they end.
    out->append(bytes, PutGroup(bits, count, bytes));
    *used = i + 4;
  }
  return true;
}

}  // namespace

void Base64::EncodeFromArray(const void* data, size_t len, std::string* result) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  result->clear();
  result->reserve((len + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= len; i += 3) {
    // For "Ma", bits is 0x4D6100, whose 6-bit parts 19, 22 and 4 give "TWE" before the pad.
    const uint32_t bits = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    result->push_back(kAlphabet[bits >> 18]);
    result->push_back(kAlphabet[(bits >> 12) & 0x3F]);
    result->push_back(kAlphabet[(bits >> 6) & 0x3F]);
    result->push_back(kAlphabet[bits & 0x3F]);
  }
  if (i < len) {
    // One leftover byte gives two symbols and "==", two leftover bytes give three symbols and "=".
    const bool two = i + 2 == len;
    const uint32_t bits = (uint32_t{in[i]} << 16) | (two ? uint32_t{in[i + 1]} << 8 : 0);
    result->push_back(kAlphabet[bits >> 18]);
    result->push_back(kAlphabet[(bits >> 12) & 0x3F]);
    result->push_back(two ? kAlphabet[(bits >> 6) & 0x3F] : kPad);
    result->push_back(kPad);
  }
}

std::string Base64::Encode(const std::string& data) {
  std::string result;
  EncodeFromArray(data.data(), data.size(), &result);
  return result;
}

bool Base64::DecodeFromArray(const char* data, size_t len, DecodeFlags flags, std::string* result,
                             size_t* data_used) {
  result->clear();
  result->reserve(len / 4 * 3 + 2);
  // Lax mode always reports every character as consumed, whatever it skipped.
  size_t used = len;
  bool ok = true;
  if (flags == DO_LAX) {
    DecodeLax(data, len, result);
  } else {
    ok = DecodeStrict(data, len, result, &used);
  }
  if (data_used) *data_used = used;
  return ok;
}

std::string Base64::Decode(const std::string& data, DecodeFlags flags) {
  std::string result;
  DecodeFromArray(data.data(), data.size(), flags, &result, nullptr);
  return result;
}

}  // namespace talk_base
