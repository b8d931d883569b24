#pragma once
// Texts as single fields of the machine's line-based state files: a leading '=' (so that
// an empty text is a field too), then the bytes with blanks, controls and '%' as %XX.
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

std::string EscapeField(const std::string& text);
// The text of a field; false when it is not one (no leading '=', a broken %XX).
bool UnescapeField(const std::string& field, std::string* text);
// The text of a field, or empty for anything that is not one.
std::string UnescapeField(const std::string& field);

// Bytes as a field: two hexadecimal digits each, "-" for none.
std::string HexField(const std::vector<uint8_t>& bytes);
bool UnhexField(const std::string& field, std::vector<uint8_t>* bytes);

}  // namespace machine
