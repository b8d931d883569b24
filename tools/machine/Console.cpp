/*
 * Helpers for the machine console tool: an ASCII case-insensitive comparison, switch recognition
 * with "/" or "-", parsing of a 32-bit number, and error texts. For a fixed set of codes, the
 * error text also names the machine directory.
 */
#include "Console.h"

#include <machine/ErrorText.h>
#include <machine/MachineDirectory.h>

#include <cctype>
#include <cstdlib>

namespace console {

// Compares byte by byte after tolower. The cast to unsigned char keeps bytes above 0x7F valid
// arguments to tolower.
bool Same(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IsSwitch(const std::string& arg, const char* name) {
  // "/Install" and "-install" both match "install", while a lone "/" or "-" never matches.
  return arg.size() > 1 && (arg[0] == '/' || arg[0] == '-') && Same(arg.substr(1), name);
}

std::string ErrorText(uint32_t code) {
  return machine::ErrorText(code).value_or("Unknown error " + std::to_string(code) + ".");
}

bool IsStoreFailure(uint32_t code) {
  switch (code) {
    case 13: case 19: case 29: case 30: case 112: case 1009: case 1392:
      return true;
    default:
      return false;
  }
}

std::string FailureText(uint32_t code) {
  if (!IsStoreFailure(code)) return ErrorText(code);
  return ErrorText(code) + " (the machine in " + machine::MachineDirectory::Current() + ")";
}

// strtoull with base 0 accepts decimal, "0x" hex and leading-zero octal, so "010" parses as 8. The
// checks reject trailing characters, a leading '-', and any value above 0xFFFFFFFF, which includes
// strtoull's overflow result. On rejection, *value is left untouched.
bool ParseNumber(const std::string& text, uint32_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || text[0] == '-' || parsed > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

}  // namespace console
