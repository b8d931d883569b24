#include "machine/WindowsVersion.h"

#include <machine/StateFile.h>

#include "StateRecord.h"

namespace machine {
namespace {

// Looked up at each use: the machine directory may change between uses (tests).
StateFile Store() { return StateFile(StatePath("windows_version.txt")); }

const char kKind[] = "version";

const std::vector<RecordField<WindowsVersion>>& Fields() {
  static const std::vector<RecordField<WindowsVersion>> fields = {
      {"major", &WindowsVersion::major},
      {"minor", &WindowsVersion::minor},
      {"build", &WindowsVersion::build},
      {"platform", &WindowsVersion::platformId},
      {"servicePack", &WindowsVersion::servicePack},
      {"spMajor", &WindowsVersion::servicePackMajor},
      {"spMinor", &WindowsVersion::servicePackMinor},
      {"suites", &WindowsVersion::suiteMask},
      {"productType", &WindowsVersion::productType},
      {"edition", &WindowsVersion::edition},
      {"architecture", &WindowsVersion::processorArchitecture},
      {"serverR2", &WindowsVersion::serverR2},
      {"queryError", &WindowsVersion::queryError},
  };
  return fields;
}

}  // namespace

WindowsVersion ReadWindowsVersion() {
  StateRecord record = StateRecord::Parse(Store().Read());
  return record.kind == kKind ? FromRecord(record, Fields()) : WindowsVersion();
}

void WriteWindowsVersion(const WindowsVersion& version) { Store().Write(ToRecord(kKind, version, Fields()).Text() + "\n"); }

}  // namespace machine
