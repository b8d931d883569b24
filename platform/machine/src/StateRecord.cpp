#include "StateRecord.h"

#include <machine/MachineDirectory.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace machine {
namespace {

bool IsPlain(wchar_t unit) { return unit > L' ' && unit < 0x7f && unit != L'%' && unit != L'='; }

}  // namespace

std::string EscapeWide(const std::wstring& text) {
  std::string out;
  for (wchar_t unit : text) {
    if (IsPlain(unit)) {
      out.push_back(static_cast<char>(unit));
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "%%%04X", static_cast<unsigned>(unit) & 0xFFFF);
      out += code;
    }
  }
  return out;
}

std::wstring UnescapeWide(const std::string& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 4 < text.size()) {
      out.push_back(static_cast<wchar_t>(std::strtoul(text.substr(i + 1, 4).c_str(), nullptr, 16)));
      i += 4;
    } else {
      out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
    }
  }
  return out;
}

std::string StateRecord::Text() const {
  std::string line = kind;
  for (const auto& field : fields) line += "\t" + field.first + "=" + field.second;
  return line;
}

StateRecord StateRecord::Parse(const std::string& text) {
  StateRecord record;
  std::istringstream in(text.substr(0, text.find_first_of("\r\n")));
  std::getline(in, record.kind, '\t');
  std::string field;
  while (std::getline(in, field, '\t')) {
    size_t equals = field.find('=');
    if (equals != std::string::npos) record.fields[field.substr(0, equals)] = field.substr(equals + 1);
  }
  return record;
}

std::wstring StateRecord::Wide(const std::string& key, const std::wstring& fallback) const {
  auto it = fields.find(key);
  return it == fields.end() ? fallback : UnescapeWide(it->second);
}

long long StateRecord::Number(const std::string& key, long long fallback) const {
  auto it = fields.find(key);
  return it == fields.end() ? fallback : std::strtoll(it->second.c_str(), nullptr, 10);
}

void StateRecord::SetWide(const std::string& key, const std::wstring& value) { fields[key] = EscapeWide(value); }

void StateRecord::SetNumber(const std::string& key, long long value) { fields[key] = std::to_string(value); }

std::string StatePath(const std::string& name) { return MachineDirectory::Current() + "/" + name; }

}  // namespace machine
