#pragma once
// The codec of the machine's line-based state files, shared by every store: texts as single
// fields (a leading '=', so that an empty text is a field too, then the bytes with blanks,
// controls and '%' as %XX), bytes as hexadecimal, numbers in decimal, and a strict reader of
// lines of such fields. Whatever does not read back exactly throws StoreDamage, so that a
// store never takes a damaged file for a smaller valid one.
#include <machine/StateFile.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace machine {

// The value of a hexadecimal digit, or -1.
int HexDigit(char c);

std::string EscapeField(const std::string& text);
// The text of a field; false when it is not one (no leading '=', a broken %XX, a blank).
bool UnescapeField(const std::string& field, std::string* text);
// The text of a field, or empty for anything that is not one.
std::string UnescapeField(const std::string& field);

// Bytes as a field: two hexadecimal digits each, "-" for none.
std::string HexField(const std::vector<uint8_t>& bytes);
bool UnhexField(const std::string& field, std::vector<uint8_t>* bytes);

// Decimal text that is all of a T: digits only (a '-' first for signed types), within range.
template <class T>
bool ParseNumber(const std::string& text, T* value) {
  static_assert(std::is_integral<T>::value, "numbers only");
  const size_t start = std::is_signed<T>::value && !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() == start || text.size() > start + 20 ||
      text.find_first_not_of("0123456789", start) != std::string::npos)
    return false;
  errno = 0;
  if (std::is_signed<T>::value) {
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || parsed < static_cast<long long>(std::numeric_limits<T>::min()) ||
        parsed > static_cast<long long>(std::numeric_limits<T>::max()))
      return false;
    *value = static_cast<T>(parsed);
  } else {
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || parsed > static_cast<unsigned long long>(std::numeric_limits<T>::max())) return false;
    *value = static_cast<T>(parsed);
  }
  return true;
}

// Calls take for every line of text from offset start on, but empty ones; damage in a line is
// reported with its number in the whole text.
void ForEachLine(const std::string& text, size_t start, const std::function<void(const std::string& line)>& take);
inline void ForEachLine(const std::string& text, const std::function<void(const std::string& line)>& take) {
  ForEachLine(text, 0, take);
}

// One line of fields separated by single blanks, read from the left.
class FieldLine {
 public:
  explicit FieldLine(const std::string& line) : line_(line) {}

  bool AtEnd() const { return position_ >= line_.size(); }
  std::string Word();
  std::string Text();
  std::vector<uint8_t> Bytes();
  template <class T>
  T Number() {
    const std::string word = Word();
    T value;
    if (!ParseNumber(word, &value)) throw StoreDamage("not a number in range: " + word);
    return value;
  }
  // The line holds nothing more.
  void End() const;

 private:
  const std::string& line_;
  size_t position_ = 0;
};

}  // namespace machine
