#pragma once
// Records of the firewall and version state files: one line "<kind>\t<key>=<value>\t..." each,
// values escaped so that any wide text survives.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace machine {

// Wide text as printable ASCII without blanks, tabs or '=': other code units become %XXXX.
std::string EscapeWide(const std::wstring& text);
std::wstring UnescapeWide(const std::string& text);

struct StateRecord {
  std::string kind;
  std::map<std::string, std::string> fields;

  std::string Text() const;
  // Reads the first line of text.
  static StateRecord Parse(const std::string& text);

  std::wstring Wide(const std::string& key, const std::wstring& fallback = L"") const;
  long long Number(const std::string& key, long long fallback = 0) const;
  void SetWide(const std::string& key, const std::wstring& value);
  void SetNumber(const std::string& key, long long value);
};

// One member of a struct as the field key of its record.
template <class T>
struct RecordField {
  using Member = std::variant<std::wstring T::*, bool T::*, int32_t T::*, uint8_t T::*, uint16_t T::*,
                              uint32_t T::*, uint64_t T::*>;
  const char* key;
  Member member;
};

namespace record_detail {
inline void Put(StateRecord& record, const char* key, const std::wstring& value) { record.SetWide(key, value); }
template <class Number>
void Put(StateRecord& record, const char* key, Number value) {
  record.SetNumber(key, static_cast<long long>(value));
}
inline void Take(const StateRecord& record, const char* key, std::wstring& value) { value = record.Wide(key, value); }
inline void Take(const StateRecord& record, const char* key, bool& value) { value = record.Number(key, value) != 0; }
template <class Number>
void Take(const StateRecord& record, const char* key, Number& value) {
  value = static_cast<Number>(record.Number(key, static_cast<long long>(value)));
}
}  // namespace record_detail

template <class T>
StateRecord ToRecord(const std::string& kind, const T& item, const std::vector<RecordField<T>>& fields) {
  StateRecord record{kind, {}};
  for (const auto& field : fields)
    std::visit([&](auto member) { record_detail::Put(record, field.key, item.*member); }, field.member);
  return record;
}

// Members the record lacks keep their initial values.
template <class T>
T FromRecord(const StateRecord& record, const std::vector<RecordField<T>>& fields) {
  T item;
  for (const auto& field : fields)
    std::visit([&](auto member) { record_detail::Take(record, field.key, item.*member); }, field.member);
  return item;
}

template <class T>
bool SameFields(const T& a, const T& b, const std::vector<RecordField<T>>& fields) {
  for (const auto& field : fields) {
    bool same = std::visit([&](auto member) { return a.*member == b.*member; }, field.member);
    if (!same) return false;
  }
  return true;
}

// Path of a state file in the directory of the current machine.
std::string StatePath(const std::string& name);

}  // namespace machine
