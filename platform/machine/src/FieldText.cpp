/*
 * Encodes and decodes the single fields of the line-based state files and walks their lines,
 * raising StoreDamage with a line number. Text fields start with '=' and escape blanks, controls,
 * DEL and '%' as %XX with uppercase digits; byte fields are pairs of hex digits, or "-" for none.
 * FieldLine takes words one at a time from the left and rejects empty words and a blank at the
 * end.
 */
#include "FieldText.h"

#include <algorithm>

namespace machine {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string EscapeField(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "=";
  for (unsigned char c : text) {
    // Bytes at or below space, '%' and DEL are escaped: "a b" becomes "=a%20b", and an empty text
    // becomes "=".
    if (c <= 0x20 || c == '%' || c == 0x7F) {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool UnescapeField(const std::string& field, std::string* text) {
  if (field.empty() || field[0] != '=') return false;
  text->clear();
  for (size_t i = 1; i < field.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    if (c <= 0x20 || c == 0x7F) return false;  // never written unescaped
    if (field[i] != '%') {
      text->push_back(field[i]);
      continue;
    }
    // '%' needs two characters after it: "=%4" fails, while "=%41" gives "A". Lowercase digits are
    // accepted too.
    if (i + 2 >= field.size()) return false;
    int high = HexDigit(field[i + 1]), low = HexDigit(field[i + 2]);
    if (high < 0 || low < 0) return false;
    text->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

std::string UnescapeField(const std::string& field) {
  std::string text;
  // An invalid field and an empty text both come back as an empty string here.
  return UnescapeField(field, &text) ? text : std::string();
}

std::string HexField(const std::vector<uint8_t>& bytes) {
  static const char* hex = "0123456789ABCDEF";
  if (bytes.empty()) return "-";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

bool UnhexField(const std::string& field, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (field == "-") return true;
  // An odd digit count cannot be whole bytes; "-" alone stands for none.
  if (field.size() % 2) return false;
  bytes->reserve(field.size() / 2);
  for (size_t i = 0; i < field.size(); i += 2) {
    int high = HexDigit(field[i]), low = HexDigit(field[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

void ForEachLine(const std::string& text, size_t start, const std::function<void(const std::string& line)>& take) {
  size_t number = static_cast<size_t>(std::count(text.begin(), text.begin() + std::min(start, text.size()), '\n'));
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ++number;
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // Empty lines are skipped but still counted.
    if (line.empty()) continue;
    try {
      take(line);
    } catch (const StoreDamage& damage) {
      throw StoreDamage("line " + std::to_string(number) + ": " + damage.what());
    }
  }
}

std::string FieldLine::Word() {
  if (AtEnd()) throw StoreDamage("a field is missing");
  size_t end = line_.find(' ', position_);
  if (end == std::string::npos) end = line_.size();
  std::string word = line_.substr(position_, end - position_);
  // Two blanks in a row give an empty word, which is rejected.
  if (word.empty()) throw StoreDamage("an empty field");
  position_ = end == line_.size() ? end : end + 1;
  // In "a b " reading "b" leaves only the final blank, so it throws instead of treating the line
  // as ended.
  if (end + 1 == line_.size()) throw StoreDamage("a blank at the end of the line");
  return word;
}

std::string FieldLine::Text() {
  const std::string word = Word();
  std::string text;
  if (!UnescapeField(word, &text)) throw StoreDamage("not a text field: " + word);
  return text;
}

std::vector<uint8_t> FieldLine::Bytes() {
  const std::string word = Word();
  std::vector<uint8_t> bytes;
  if (!UnhexField(word, &bytes)) throw StoreDamage("not a bytes field: " + word);
  return bytes;
}

void FieldLine::End() const {
  // Any text left after the last field read is quoted in the error.
  if (!AtEnd()) throw StoreDamage("more fields than the line holds: " + line_.substr(position_));
}

}  // namespace machine
