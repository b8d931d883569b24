/*
 * Keeps the machine's Windows version in one state file, as a single record of kind "version"
 * mapped to and from WindowsVersion through the key table in Fields. Reading parses the file's
 * text with VersionOf, which turns an empty file into the default version and throws StoreDamage
 * for any other text that is not exactly one valid record. Writing renders the record with
 * ToRecord and ends it with a newline. The lambda handed to StateFile runs VersionOf only to throw
 * on bad text, and drops its result.
 */
#include "machine/WindowsVersion.h"

#include <machine/StateFile.h>

#include "StateRecord.h"

namespace machine {
namespace {

// Looked up at each use: the machine directory may change between uses (tests).
const char kKind[] = "version";

// Declared ahead so that the lambda in Store can call it.
WindowsVersion VersionOf(const std::string& text);

StateFile Store() {
  return StateFile(StatePath("windows_version.txt"), StateFile::kDurable,
                   [](const std::string& text) { VersionOf(text); });
}

const std::vector<RecordField<WindowsVersion>>& Fields() {
  // These keys are the names stored in the file; renaming one makes FromRecord reject files that
  // use the old name, since any key outside the table throws.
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

// The one record of the file; a file not written yet holds the default version.
WindowsVersion VersionOf(const std::string& text) {
  if (text.empty()) return WindowsVersion();
  // Requires exactly one line ending in a newline: "a\n" has find 1 and size 2. With no newline,
  // npos + 1 wraps to 0, and a second line puts the first newline before the end.
  if (text.find('\n') + 1 != text.size()) throw StoreDamage("not one version record");
  StateRecord record = StateRecord::Parse(text);
  if (record.kind != kKind) throw StoreDamage("a record of no known kind: " + record.kind);
  return FromRecord(record, Fields());
}

}  // namespace

WindowsVersion ReadWindowsVersion() { return VersionOf(Store().Read()); }

// The trailing newline is what lets VersionOf's one-line check accept the file.
void WriteWindowsVersion(const WindowsVersion& version) { Store().Write(ToRecord(kKind, version, Fields()).Text() + "\n"); }

}  // namespace machine
