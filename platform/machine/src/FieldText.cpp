#include "FieldText.h"

namespace machine {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EscapeField(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "=";
  for (unsigned char c : text) {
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
    if (field[i] != '%') {
      text->push_back(field[i]);
      continue;
    }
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
  if (field.size() % 2) return false;
  bytes->reserve(field.size() / 2);
  for (size_t i = 0; i < field.size(); i += 2) {
    int high = HexDigit(field[i]), low = HexDigit(field[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

}  // namespace machine
