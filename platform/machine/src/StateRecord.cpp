/*
 * Reads and writes one-line records: a kind, then tab-separated key=value fields held in a keyed
 * map, with no key given twice. Typed setters encode each value before it is stored: wide text as
 * %XXXX escapes, narrow text through EscapeField, bytes as hex and numbers in decimal. The
 * matching getters decode the stored text, and they throw StoreDamage when it does not decode, so
 * a state file check fails on a bad record. StatePath places a state file inside the current
 * machine directory.
 */
#include "StateRecord.h"

#include <machine/MachineDirectory.h>

#include <algorithm>
#include <cstdio>

namespace machine {
namespace {

// Everything else is escaped, so encoded wide text never holds a space, tab, line break, '%' or
// '='.
bool IsPlain(wchar_t unit) { return unit > L' ' && unit < 0x7f && unit != L'%' && unit != L'='; }

// The fields of one line; false when a field lacks its '=' or key, or a key comes twice.
bool Split(const std::string& text, StateRecord* record, std::string* why) {
  // Only the first line counts; anything after a CR or LF is ignored.
  const std::string line = text.substr(0, text.find_first_of("\r\n"));
  size_t tab = line.find('\t');
  record->kind = line.substr(0, tab);
  // On failure, the record keeps the kind and whatever fields were read before the bad one.
  record->fields.clear();
  if (record->kind.empty()) {
    *why = "a record without its kind";
    return false;
  }
  while (tab != std::string::npos) {
    const size_t start = tab + 1;
    tab = line.find('\t', start);
    // The last field runs to the end of the line. An empty field between two tabs has no '=' and
    // fails.
    const std::string field = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    const size_t equals = field.find('=');
    // An empty key is refused; an empty value, as in "k=", is allowed.
    if (equals == std::string::npos || equals == 0) {
      *why = "a field that is not key=value: " + field;
      return false;
    }
    if (!record->fields.emplace(field.substr(0, equals), field.substr(equals + 1)).second) {
      *why = "field " + field.substr(0, equals) + " given twice";
      return false;
    }
  }
  return true;
}

}  // namespace

std::string EscapeWide(const std::wstring& text) {
  std::string out;
  for (wchar_t unit : text) {
    if (IsPlain(unit)) {
      out.push_back(static_cast<char>(unit));
    } else {
      char code[8];
      // A unit that is not plain becomes '%' and four uppercase hex digits: L'é' (0xE9) becomes
      // "%00E9" and a space becomes "%0020".
      std::snprintf(code, sizeof code, "%%%04X", static_cast<unsigned>(unit) & 0xFFFF);
      out += code;
    }
  }
  return out;
}

std::wstring UnescapeWide(const std::string& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Any other byte is widened unchanged.
    if (text[i] != '%') {
      out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
      continue;
    }
    unsigned unit = 0;
    for (size_t k = 1; k <= 4; ++k) {
      // An escape cut short at the end of the text counts as a bad digit and throws.
      const int digit = i + k < text.size() ? HexDigit(text[i + k]) : -1;
      if (digit < 0) throw StoreDamage("a broken %XXXX escape: " + text);
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    out.push_back(static_cast<wchar_t>(unit));
    // Together with the loop's ++, this skips the '%' and its four digits.
    i += 4;
  }
  return out;
}

std::string StateRecord::Text() const {
  std::string line = kind;
  // Values are written exactly as stored, since the setters escape them. No line break is added.
  for (const auto& field : fields) line += "\t" + field.first + "=" + field.second;
  return line;
}

StateRecord StateRecord::Parse(const std::string& text) {
  StateRecord record;
  std::string why;
  if (!Split(text, &record, &why)) throw StoreDamage(why);
  return record;
}

// Returns false instead of throwing, and the reason is dropped.
bool StateRecord::TryParse(const std::string& text, StateRecord* record) {
  std::string why;
  return Split(text, record, &why);
}

// Throws on the first unlisted key; keys in the list that are absent are not checked.
void StateRecord::OnlyKeys(const std::vector<std::string>& keys) const {
  for (const auto& field : fields)
    if (std::find(keys.begin(), keys.end(), field.first) == keys.end())
      throw StoreDamage("a field of no known key: " + field.first);
}

// Returns the stored text without decoding it.
std::string StateRecord::Raw(const std::string& key, const std::string& fallback) const {
  auto it = fields.find(key);
  return it == fields.end() ? fallback : it->second;
}

std::wstring StateRecord::Wide(const std::string& key, const std::wstring& fallback) const {
  auto it = fields.find(key);
  // The fallback is returned as given, not unescaped.
  return it == fields.end() ? fallback : UnescapeWide(it->second);
}

std::string StateRecord::Narrow(const std::string& key, const std::string& fallback) const {
  auto it = fields.find(key);
  if (it == fields.end()) return fallback;
  std::string text;
  if (!UnescapeField(it->second, &text)) throw StoreDamage("field " + key + " is not a text: " + it->second);
  return text;
}

// An absent key gives an empty vector; there is no fallback.
std::vector<uint8_t> StateRecord::Bytes(const std::string& key) const {
  std::vector<uint8_t> bytes;
  auto it = fields.find(key);
  if (it != fields.end() && !UnhexField(it->second, &bytes))
    throw StoreDamage("field " + key + " is not hexadecimal bytes: " + it->second);
  return bytes;
}

void StateRecord::SetWide(const std::string& key, const std::wstring& value) { fields[key] = EscapeWide(value); }

void StateRecord::SetNarrow(const std::string& key, const std::string& value) { fields[key] = EscapeField(value); }

void StateRecord::SetBytes(const std::string& key, const std::vector<uint8_t>& value) { fields[key] = HexField(value); }

void StateRecord::SetNumber(const std::string& key, long long value) { fields[key] = std::to_string(value); }

void StateRecord::SetUnsigned(const std::string& key, uint64_t value) { fields[key] = std::to_string(value); }

void ForEachRecord(const std::string& text, const std::function<void(const StateRecord& record)>& take) {
  // The first bad line throws StoreDamage, after the records before it have already been passed to
  // take.
  ForEachLine(text, [&](const std::string& line) { take(StateRecord::Parse(line)); });
}

std::string StatePath(const std::string& name) { return MachineDirectory::Current() + "/" + name; }

}  // namespace machine
