#pragma once
// The recording stand-in for the device library: puts a copy of it in a folder, scripts its
// activation results, and reads back the calls it recorded there.
#include <string>
#include <vector>

namespace test_support {

struct RecordedCall {
  std::string name;
  std::vector<std::string> fields;  // the arguments as recorded, in order
};

class DeviceLibraryRecorder {
 public:
  // variant: "" for the full library, "-no-video" or "-no-activate" for one without
  // SetupVideoFormat or ActivateDevice.
  static std::string BuiltPath(const std::string& variant = "");

  // Copies the library as "Morvane.dll" into folder (made when missing).
  explicit DeviceLibraryRecorder(const std::string& folder, const std::string& variant = "");

  // The Linux path of the copy.
  const std::string& LibraryPath() const { return library_; }
  // ActivateDevice answers these in turn, then the last one.
  void ScriptActivations(const std::vector<int>& results) const;
  std::vector<RecordedCall> Calls() const;
  // The names of the calls, in order.
  std::vector<std::string> CallNames() const;
  // The records of the SetupVideoFormat call, as bytes.
  static std::string RecordBytes(const RecordedCall& setupVideoFormat);
  // The name an ActivateDevice call passed; "-" for none.
  static std::string ActivationName(const RecordedCall& activateDevice);
  void Clear() const;

 private:
  std::string folder_;
  std::string library_;
};

}  // namespace test_support
