// The adapter command: switches the listed network adapters on or off through WMI.
#include "QvWin32Service.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "WmiAdapterManager.h"

namespace {

const char kDeviceIdPrefix[] = "DeviceID";

bool IsGiven(QvDictionary& args, const char* key) { return args[key] != QvObjNil; }

// The index of a key "DeviceID<index>": decimal, as the index is written, without sign or
// leading zeros. False for any other text.
bool ParseDeviceIndex(const std::string& digits, int32_t* index) {
  if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return false;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > INT32_MAX) return false;
  *index = static_cast<int32_t>(value);
  return true;
}

// The given ids "DeviceID0" to "DeviceID<count - 1>" in the order of their index, an absent
// one skipped. Only the keys the request holds are looked at, so that the work does not grow
// with the count a client names.
std::vector<int32_t> GivenDeviceIds(const QvDictionary& args, int32_t count) {
  std::vector<std::pair<int32_t, const QvObj*>> given;
  const std::string prefix = kDeviceIdPrefix;
  for (auto it = args.lower_bound(prefix); it != args.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    int32_t index = 0;
    if (ParseDeviceIndex(it->first.substr(prefix.size()), &index) && index < count && it->second != QvObjNil) {
      given.emplace_back(index, &it->second);
    }
  }
  std::sort(given.begin(), given.end(),
            [](const std::pair<int32_t, const QvObj*>& a, const std::pair<int32_t, const QvObj*>& b) {
              return a.first < b.first;
            });
  std::vector<int32_t> ids;
  ids.reserve(given.size());
  for (const auto& id : given) ids.push_back(id.second->ToInt32());
  return ids;
}

}  // namespace

void QvWin32Service::SetNetworkAdapterCommand(QvDictionary& args, QvDictionary& results) {
  int32_t count = IsGiven(args, "Count") ? args["Count"].ToInt32() : 1;
  std::vector<int32_t> ids = GivenDeviceIds(args, count);
  int32_t enabled = IsGiven(args, "Enabled") ? args["Enabled"].ToInt32() : 0;
  results["ErrorCode"] = QvObj(EnableAdapters(ids, enabled) ? 1 : 0);
}
