// ver and systeminfo show the machine's configured Windows; "ver set" configures it.
#include <machine/WindowsVersion.h>

#include <cstdio>
#include <iostream>

#include "Console.h"

namespace console {
namespace {

std::string VersionNumber(const machine::WindowsVersion& v) {
  // Joins the three numbers with dots, e.g. 6.1.7601.
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
}

std::string ProductName(const machine::WindowsVersion& v) {
  // Any product type other than 1 counts as a server, so 2 and 3 both get the server name.
  bool server = v.productType != 1;
  struct Name {
    uint32_t major, minor;
    const char* workstation;
    const char* server;
  } kNames[] = {{10, 0, "Windows 10", "Windows Server 2016"}, {6, 3, "Windows 8.1", "Windows Server 2012 R2"},
                {6, 2, "Windows 8", "Windows Server 2012"},   {6, 1, "Windows 7", "Windows Server 2008 R2"},
                {6, 0, "Windows Vista", "Windows Server 2008"}, {5, 2, "Windows XP Professional x64", "Windows Server 2003"},
                {5, 1, "Windows XP", "Windows XP"},           {5, 0, "Windows 2000", "Windows 2000 Server"}};
  // Only major and minor are matched: 6.1 with type 1 gives "Microsoft Windows 7", while an
  // unlisted pair such as 4.0.1381 falls back to "Microsoft Windows 4.0.1381".
  for (const Name& name : kNames)
    if (name.major == v.major && name.minor == v.minor) return std::string("Microsoft ") + (server ? name.server : name.workstation);
  return "Microsoft Windows " + VersionNumber(v);
}

// MAJOR.MINOR.BUILD; false for anything else.
bool ParseVersion(const std::string& text, machine::WindowsVersion* v) {
  unsigned major, minor, build;
  char end;
  // The trailing %c makes any text after the build a fourth conversion: "10.0.19041" returns 3 and
  // is taken, while "10.0.19041a" returns 4 and "10.0" returns 2, and both are refused.
  if (std::sscanf(text.c_str(), "%u.%u.%u%c", &major, &minor, &build, &end) != 3) return false;
  v->major = major;
  v->minor = minor;
  v->build = build;
  return true;
}

}  // namespace

int Ver(const Args& args, std::ostream& out, std::ostream& err) {
  // Read first, so a set changes only the fields it names and keeps the rest of the stored
  // version.
  machine::WindowsVersion version = machine::ReadWindowsVersion();
  if (args.empty()) {
    out << "\nMicrosoft Windows [Version " << VersionNumber(version) << "]\n";
    return 0;
  }
  // ver set MAJOR.MINOR.BUILD [workstation|server] ["Service Pack N"]: this machine's own.
  if (!Same(args[0], "set") || args.size() < 2 || args.size() > 4 || !ParseVersion(args[1], &version)) {
    err << "usage: ver | ver set MAJOR.MINOR.BUILD [workstation|server] [\"Service Pack N\"]\n";
    return 1;
  }
  // The service pack is cleared on every set, so leaving it out resets it to none.
  version.servicePack.clear();
  version.servicePackMajor = 0;
  for (size_t i = 2; i < args.size(); ++i) {
    // Arguments are applied in order, so a later server or workstation overrides an earlier one.
    if (Same(args[i], "server")) version.productType = 3;
    else if (Same(args[i], "workstation")) version.productType = 1;
    else if (Same(args[i].substr(0, 13), "Service Pack ")) {
      version.servicePack.assign(args[i].begin(), args[i].end());
      // The number after the 13-character prefix becomes the major service pack: "Service Pack 3"
      // gives 3, and text that is not a number gives 0.
      version.servicePackMajor = static_cast<uint16_t>(std::atoi(args[i].c_str() + 13));
    } else {
      err << "usage: ver | ver set MAJOR.MINOR.BUILD [workstation|server] [\"Service Pack N\"]\n";
      return 1;
    }
  }
  machine::WriteWindowsVersion(version);
  out << "\nMicrosoft Windows [Version " << VersionNumber(version) << "]\n";
  return 0;
}

int SystemInfo(const Args& args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) {
    err << "ERROR: Invalid argument/option - '" << args[0] << "'.\n";
    return 1;
  }
  machine::WindowsVersion v = machine::ReadWindowsVersion();
  std::string servicePack(v.servicePack.begin(), v.servicePack.end());
  // Architecture 9 is shown as x64 and 12 as ARM64; any other value is shown as x86.
  const char* type = v.processorArchitecture == 9 ? "x64-based PC" : v.processorArchitecture == 12 ? "ARM64-based PC"
                                                                                                 : "X86-based PC";
  char line[256];
  auto field = [&](const char* label, const std::string& value) {
    std::snprintf(line, sizeof line, "%-27s%s\n", label, value.c_str());
    out << line;
  };
  out << "\n";
  field("OS Name:", ProductName(v));
  // A stored "Service Pack 1" on 6.1.7601 prints "6.1.7601 Service Pack 1 Build 7601"; without a
  // service pack, N/A takes its place.
  field("OS Version:", VersionNumber(v) + " " + (servicePack.empty() ? "N/A" : servicePack) + " Build " +
                           std::to_string(v.build));
  field("OS Configuration:", v.productType == 1 ? "Standalone Workstation" : "Member Server");
  field("System Type:", type);
  return 0;
}

}  // namespace console
