/*
 * Copies a built recording library into a test folder and talks to it through files beside it. A
 * results file of one integer per line is written before the run. A calls file is read back
 * afterwards, each line a call name followed by space-separated fields. Static helpers turn hex
 * fields of those calls into bytes.
 */
#include "DeviceLibraryRecorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace test_support {
namespace {

// Each pair of hex digits becomes one byte, so "0aff" gives 0x0a and 0xff; a trailing odd digit is
// dropped by the i + 1 bound.
std::string FromHex(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace

std::string DeviceLibraryRecorder::BuiltPath(const std::string& variant) {
  return std::string(HALVETOR_BIN_DIR) + "/recorder" + variant + "/Morvane.dll";
}

DeviceLibraryRecorder::DeviceLibraryRecorder(const std::string& folder, const std::string& variant)
    : folder_(folder), library_(folder + "/Morvane.dll") {
  std::filesystem::create_directories(folder_);
  std::filesystem::copy_file(BuiltPath(variant), library_,
                             std::filesystem::copy_options::overwrite_existing);
}

void DeviceLibraryRecorder::ScriptActivations(const std::vector<int>& results) const {
  std::ofstream out(folder_ + "/Morvane.results");
  for (int result : results) out << result << "\n";
}

std::vector<RecordedCall> DeviceLibraryRecorder::Calls() const {
  std::vector<RecordedCall> calls;
  std::ifstream in(folder_ + "/Morvane.calls");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    RecordedCall call;
    words >> call.name;
    std::string field;
    while (words >> field) call.fields.push_back(field);
    calls.push_back(call);
  }
  return calls;
}

std::vector<std::string> DeviceLibraryRecorder::CallNames() const {
  std::vector<std::string> names;
  for (const RecordedCall& call : Calls()) names.push_back(call.name);
  return names;
}

std::string DeviceLibraryRecorder::RecordBytes(const RecordedCall& setupVideoFormat) {
  // The fourth field holds the records in hex, with "-" for none; that and a shorter call both
  // give an empty string.
  if (setupVideoFormat.fields.size() < 4 || setupVideoFormat.fields[3] == "-") return "";
  return FromHex(setupVideoFormat.fields[3]);
}

std::string DeviceLibraryRecorder::ActivationName(const RecordedCall& activateDevice) {
  if (activateDevice.fields.size() < 3) return "";
  const std::string& field = activateDevice.fields[2];
  // Any field other than "-" carries one leading character before its hex, which substr(1) skips.
  return field == "-" ? field : FromHex(field.substr(1));
}

// With the file gone, Calls() finds nothing to open and returns an empty list until the file is
// written again.
void DeviceLibraryRecorder::Clear() const { std::filesystem::remove(folder_ + "/Morvane.calls"); }

}  // namespace test_support
