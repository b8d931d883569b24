#include "SerialField.h"

bool SerialFieldContains(const std::wstring& text, size_t markerPos, int serial) {
  if (markerPos > text.size()) return false;
  size_t at = text.find(L'&', markerPos);
  for (int more = 0; more < 2 && at != std::wstring::npos; ++more) at = text.find(L'&', at + 1);
  if (at == std::wstring::npos) return false;
  size_t begin = at + 1;
  size_t end = text.find(L'#', begin);
  std::wstring field = text.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
  // A substring test, not an equality: with three-digit serials no serial contains another.
  return field.find(std::to_wstring(serial)) != std::wstring::npos;
}
