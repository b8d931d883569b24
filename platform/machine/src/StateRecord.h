#pragma once
// Records of the machine's key=value state files: one line "<kind>\t<key>=<value>\t..." each,
// values escaped so that any text survives, read through field tables. Reading is strict: a
// field without '=', a key given twice, a number out of its member's range or a broken escape
// throws StoreDamage, so that a damaged store is never taken for a smaller valid one.
#include <machine/StateFile.h>

#include "FieldText.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace machine {

// Wide text as printable ASCII without blanks, tabs or '=': other code units become %XXXX.
std::string EscapeWide(const std::wstring& text);
// Throws StoreDamage for a '%' without four hexadecimal digits after it.
std::wstring UnescapeWide(const std::string& text);

struct StateRecord {
  std::string kind;
  std::map<std::string, std::string> fields;

  std::string Text() const;
  // Reads the first line of text; throws StoreDamage when it is not a record.
  static StateRecord Parse(const std::string& text);
  // The same for logs, whose last line a killed writer may have cut: false instead.
  static bool TryParse(const std::string& text, StateRecord* record);

  bool Has(const std::string& key) const { return fields.count(key) != 0; }
  // Throws StoreDamage for a key outside keys: the next write would drop it without a word.
  void OnlyKeys(const std::vector<std::string>& keys) const;
  // The getters give the fallback for a missing key and throw StoreDamage for a bad value.
  std::string Raw(const std::string& key, const std::string& fallback = "") const;
  std::wstring Wide(const std::string& key, const std::wstring& fallback = L"") const;
  std::string Narrow(const std::string& key, const std::string& fallback = "") const;  // FieldText
  std::vector<uint8_t> Bytes(const std::string& key) const;
  template <class T>
  T Get(const std::string& key, T fallback) const {
    auto it = fields.find(key);
    if (it == fields.end()) return fallback;
    T value;
    if (!ParseNumber(it->second, &value))
      throw StoreDamage("field " + key + " is not a number in range: " + it->second);
    return value;
  }
  long long Number(const std::string& key, long long fallback = 0) const { return Get<long long>(key, fallback); }

  void SetWide(const std::string& key, const std::wstring& value);
  void SetNarrow(const std::string& key, const std::string& value);
  void SetBytes(const std::string& key, const std::vector<uint8_t>& value);
  void SetNumber(const std::string& key, long long value);
  void SetUnsigned(const std::string& key, uint64_t value);
};

// Calls take with every record of text; a line that is not one throws StoreDamage naming it.
void ForEachRecord(const std::string& text, const std::function<void(const StateRecord& record)>& take);

// One member of a struct as the field key of its record.
template <class T>
struct RecordField {
  // Wide texts as %XXXX, narrow ones and bytes as FieldText does, numbers in decimal.
  using Member = std::variant<std::wstring T::*, std::string T::*, std::vector<uint8_t> T::*, bool T::*, int32_t T::*,
                              uint8_t T::*, uint16_t T::*, uint32_t T::*, uint64_t T::*>;
  const char* key;
  Member member;
};

namespace record_detail {
inline void Put(StateRecord& record, const char* key, const std::wstring& value) { record.SetWide(key, value); }
inline void Put(StateRecord& record, const char* key, const std::string& value) { record.SetNarrow(key, value); }
inline void Put(StateRecord& record, const char* key, const std::vector<uint8_t>& value) {
  record.SetBytes(key, value);
}
template <class Number>
void Put(StateRecord& record, const char* key, Number value) {
  record.SetNumber(key, static_cast<long long>(value));
}
inline void Take(const StateRecord& record, const char* key, std::wstring& value) { value = record.Wide(key, value); }
inline void Take(const StateRecord& record, const char* key, std::string& value) { value = record.Narrow(key, value); }
inline void Take(const StateRecord& record, const char* key, std::vector<uint8_t>& value) {
  if (record.Has(key)) value = record.Bytes(key);
}
inline void Take(const StateRecord& record, const char* key, bool& value) {
  const auto number = record.Get<uint8_t>(key, value);
  if (number > 1) throw StoreDamage(std::string("field ") + key + " is neither 0 nor 1");
  value = number != 0;
}
// Wide members are written as signed numbers, as they always were.
inline void Take(const StateRecord& record, const char* key, uint64_t& value) {
  value = static_cast<uint64_t>(record.Get<long long>(key, static_cast<long long>(value)));
}
template <class Number>
void Take(const StateRecord& record, const char* key, Number& value) {
  value = record.Get<Number>(key, value);
}
}  // namespace record_detail

template <class T>
StateRecord ToRecord(const std::string& kind, const T& item, const std::vector<RecordField<T>>& fields) {
  StateRecord record{kind, {}};
  for (const auto& field : fields)
    std::visit([&](auto member) { record_detail::Put(record, field.key, item.*member); }, field.member);
  return record;
}

// Members the record lacks keep their initial values; a value out of its member's range, or a
// key neither the table nor others (the keys its caller reads itself) names, throws StoreDamage.
template <class T>
T FromRecord(const StateRecord& record, const std::vector<RecordField<T>>& fields,
             std::initializer_list<const char*> others = {}) {
  std::vector<std::string> keys(others.begin(), others.end());
  for (const auto& field : fields) keys.push_back(field.key);
  record.OnlyKeys(keys);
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
