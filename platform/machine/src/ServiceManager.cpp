/*
 * Implements a service control manager over a machine directory. Each service's configuration
 * lives under the registry's services key, while its status record, open handles and status
 * reports live in files under services/, named after its case-folded name. Each public call builds
 * a Services object, whose exclusive file lock is held for that object's lifetime, and turns any
 * exception into an error code. Start resolves the image path, saves a start-pending record,
 * spawns the program with the write end of a pipe and waits. The service process then calls
 * Connect, SignalConnected through that pipe, and Report, and Control forwards requests over the
 * channel it registered. Records whose process ended without reporting stopped are set to stopped
 * when loaded.
 */
#include <machine/ServiceManager.h>

#include <machine/ProcessTable.h>

#include <machine/CaptureFile.h>
#include <machine/CommandLine.h>
#include <machine/ControlClient.h>
#include <machine/Elevation.h>
#include <machine/FileLock.h>
#include <machine/MachineDirectory.h>
#include <machine/PathMap.h>
#include <machine/ProcessLauncher.h>
#include <machine/Registry.h>
#include <machine/StateFile.h>
#include <machine/TextCodec.h>

#include "FieldText.h"
#include "WindowsErrors.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>

namespace machine {
namespace {

using namespace error;

// A Start value with which Start refuses the service with kServiceDisabled.
constexpr uint32_t kStartDisabled = 4;
constexpr uint32_t kWin32Types = 0x30;  // own process or shared process
// The wait hint placed in the start-pending record until the service reports its own.
constexpr uint32_t kInitialWaitHint = 2000;

uint64_t NowMs() {
  using namespace std::chrono;
  // Wall-clock milliseconds, stamped on the end of each report line.
  return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// --- the status record of one service ---------------------------------------------------

struct Record {
  // False only when no record text existed, as ParseRecord of empty text leaves it; Save sets it
  // to true.
  bool present = false;
  std::string name;
  ServiceStatus status;
  // The value ProcessLauncher::StartTime gave for the service's process, passed with its id to
  // Alive so that only that same process counts as the service.
  uint64_t processStart = 0;
  // Where Control sends requests; Connect sets it, and it is cleared when the service stops or its
  // process is found gone.
  std::string channel;
  // Counts starts: Start adds one, reports carry it, and Start's later writes check it so a newer
  // start's record is not overwritten.
  uint32_t run = 0;
  // The start arguments Start saves and Connect hands to the service process.
  std::vector<std::string> arguments;
};

std::string FormatRecord(const Record& r) {
  // One keyed line per field with text fields escaped; ParseRecord reads the same keys back.
  std::ostringstream out;
  const ServiceStatus& s = r.status;
  out << "name " << EscapeField(r.name) << '\n'
      << "status " << s.serviceType << ' ' << s.currentState << ' ' << s.controlsAccepted << ' '
      << s.win32ExitCode << ' ' << s.serviceSpecificExitCode << ' ' << s.checkPoint << ' '
      << s.waitHint << ' ' << s.processId << ' ' << s.serviceFlags << '\n'
      << "process " << r.processStart << '\n'
      << "channel " << EscapeField(r.channel) << '\n'
      << "run " << r.run << '\n'
      << "arguments";
  for (const std::string& arg : r.arguments) out << ' ' << EscapeField(arg);
  out << '\n';
  return out.str();
}

Record ParseRecord(const std::string& text) {
  Record r;
  // Empty text is a missing file: the record stays absent with no name, and Load fills in the
  // requested name.
  if (text.empty()) return r;
  r.present = true;
  std::set<std::string> seen;
  ForEachLine(text, [&](const std::string& line) {
    FieldLine fields(line);
    const std::string key = fields.Word();
    // Each key may appear only once; a repeated key throws instead of letting the later line win.
    if (!seen.insert(key).second) throw StoreDamage(key + " given twice");
    ServiceStatus& s = r.status;
    if (key == "name") {
      r.name = fields.Text();
    } else if (key == "status") {
      for (uint32_t* number : {&s.serviceType, &s.currentState, &s.controlsAccepted, &s.win32ExitCode,
                               &s.serviceSpecificExitCode, &s.checkPoint, &s.waitHint, &s.processId, &s.serviceFlags})
        *number = fields.Number<uint32_t>();
    } else if (key == "process") {
      r.processStart = fields.Number<uint64_t>();
    } else if (key == "channel") {
      r.channel = fields.Text();
    } else if (key == "run") {
      r.run = fields.Number<uint32_t>();
    } else if (key == "arguments") {
      while (!fields.AtEnd()) r.arguments.push_back(fields.Text());
    } else {
      throw StoreDamage("a line of no known kind: " + key);
    }
    fields.End();
  });
  // Every other line is optional and keeps its default; only the name line is required.
  if (!seen.count("name")) throw StoreDamage("a status record without its service's name");
  return r;
}

// Passed to StateFile as a validator: it parses and throws on damaged text, discarding the record.
void CheckRecord(const std::string& text) { ParseRecord(text); }

// Open service handles, one process id a line.
std::vector<long> ParseHandles(const std::string& text) {
  std::vector<long> pids;
  ForEachLine(text, [&](const std::string& line) {
    FieldLine fields(line);
    // Read as int32_t; LiveHandles later ignores any value not above zero.
    pids.push_back(fields.Number<int32_t>());
    fields.End();
  });
  return pids;
}

void CheckHandles(const std::string& text) { ParseHandles(text); }

// File names of a service's records: the name folded to lower case, unusual bytes escaped.
std::string BaseName(const std::string& name) {
  // Example: "My Svc" folds to "my svc", and the space, byte 0x20, becomes "%20", giving
  // "my%20svc". Because of the fold, names that differ only in case share one set of files.
  std::string out;
  for (unsigned char c : TextCodec::FoldCase(name)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      // Four bytes hold the percent sign, two hex digits and the terminator.
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Where a service's standard output and error go, bounded as its log is.
std::string OutputPath(const std::string& directory, const std::string& service) {
  return directory + "/services/" + BaseName(service) + ".output";
}

// A record whose process has ended without reporting SERVICE_STOPPED: the control manager
// sees the process gone and sets the service stopped, as Windows does.
bool SettleIfEnded(Record& r) {
  // Nothing to settle for an absent record, one already stopped, or one with no process id yet, as
  // in a start-pending record before Start saves the pid.
  if (!r.present || r.status.currentState == kServiceStopped || r.status.processId == 0) return false;
  if (ProcessLauncher::Alive(static_cast<pid_t>(r.status.processId), r.processStart)) return false;
  r.status.currentState = kServiceStopped;
  // The service is given kProcessAborted as its exit code, since it never reported one.
  r.status.win32ExitCode = kProcessAborted;
  r.status.controlsAccepted = 0;
  r.status.checkPoint = 0;
  r.status.waitHint = 0;
  r.status.processId = 0;
  // Clearing the channel keeps Control from sending to a listener whose process has ended.
  r.channel.clear();
  return true;
}

// Maps a control to the controlsAccepted bit the service must have reported before Control
// forwards it; 0 means no bit is needed. Example: a stop needs 0x1, so a service that reported
// controlsAccepted 0x2 gets kInvalidServiceControl for a stop but receives pause and continue.
uint32_t RequiredAccept(uint32_t control) {
  switch (control) {
    case kControlStop: return 0x1;
    case kControlPause:
    case kControlContinue: return 0x2;
    case kControlShutdown: return 0x4;
    case kControlParamChange: return 0x8;
    case 7: case 8: case 9: case 10: return 0x10;
    case 12: return 0x20;
    case kControlPowerEvent: return 0x40;
    case kControlSessionChange: return 0x80;
    case kControlPreshutdown: return 0x100;
    case 16: return 0x200;
    case 32: return 0x400;
    default: return 0;  // interrogate, device events and user controls need no flag
  }
}

bool ProgramMaySend(uint32_t control) {
  // A program sender may use only the range from stop to interrogate, the range from parameter
  // change to net-bind-disable, and 128 through 255; Control turns anything else away with
  // kInvalidParameter.
  return (control >= kControlStop && control <= kControlInterrogate) ||
         (control >= kControlParamChange && control <= kControlNetBindDisable) ||
         (control >= 128 && control <= 255);
}

std::vector<uint8_t> MultiString(const std::vector<std::string>& items) {
  // Example: {"a", "b"} becomes the units a, NUL, b, NUL, NUL, ten bytes of UTF-16LE; an empty
  // list yields one NUL.
  std::u16string units;
  for (const std::string& item : items) {
    units += TextCodec::Utf8ToUtf16(item);
    units.push_back(u'\0');
  }
  units.push_back(u'\0');
  return TextCodec::ToUtf16Le(units);
}

std::vector<std::string> ParseMultiString(const RegistryValue& value) {
  std::u16string units = TextCodec::FromUtf16Le(value.data.data(), value.data.size());
  std::vector<std::string> items;
  std::u16string current;
  // Reading stops at the first empty item, so the double NUL ends the list; only items closed by a
  // NUL are kept.
  for (char16_t unit : units) {
    if (unit != u'\0') {
      current.push_back(unit);
    } else if (!current.empty()) {
      items.push_back(TextCodec::Utf16ToUtf8(current));
      current.clear();
    } else {
      break;
    }
  }
  return items;
}

// %SystemRoot% and %windir% name C:\Windows; other %NAME%s come from the environment.
std::string ExpandEnvironment(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // A '%' with no later '%' is copied as plain text, as is every byte outside a pair.
    size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
    if (close == std::string::npos) {
      out.push_back(text[i++]);
      continue;
    }
    std::string name = text.substr(i + 1, close - i - 1);
    const char* value = std::getenv(name.c_str());
    // SystemRoot and windir take precedence over environment values of the same name. Example:
    // "%SystemRoot%\svc.exe" becomes "C:\Windows\svc.exe".
    if (TextCodec::EqualsIgnoreCase(name, "SystemRoot") || TextCodec::EqualsIgnoreCase(name, "windir"))
      out += "C:\\Windows";
    else if (value)
      out += value;
    else
      out += text.substr(i, close - i + 1);
    i = close + 1;
  }
  return out;
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link to a regular file counts as one.
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The program a binary path starts, by the rules of CreateProcess: a quoted name as it
// stands; an unquoted one with blanks is tried at each blank, shortest first. A name
// without an extension gets ".exe".
struct Program {
  // The program as the service's command line names it, with ".exe" added where the name had no
  // extension.
  std::string windowsPath;
  // The windowsPath mapped through PathMap, used for the existence check and the spawn.
  std::string linuxPath;
  // The whole argument vector, the quoted program first.
  std::vector<std::string> arguments;
};

std::string WithExtension(const std::string& path) {
  size_t name = path.find_last_of("\\/");
  std::string last = path.substr(name == std::string::npos ? 0 : name + 1);
  // Only the last path component is checked, so a dot in a directory does not count: "C:\a.b\svc"
  // becomes "C:\a.b\svc.exe".
  return last.find('.') == std::string::npos ? path + ".exe" : path;
}

Program ResolveProgram(const PathMap& paths, const std::string& binaryPath) {
  std::string line = ExpandEnvironment(binaryPath);
  size_t start = line.find_first_not_of(" \t");
  // Leading blanks and tabs are dropped; a line of only blanks becomes empty.
  line = start == std::string::npos ? std::string() : line.substr(start);
  Program program;
  std::string rest;
  if (!line.empty() && line[0] == '"') {
    size_t close = line.find('"', 1);
    // Without a closing quote the rest of the line is the path and there are no arguments.
    program.windowsPath = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    rest = close == std::string::npos ? std::string() : line.substr(close + 1);
  } else {
    size_t blank = line.find(' ');
    // The text up to the first blank is the fallback when no candidate below exists as a file.
    program.windowsPath = line.substr(0, blank);
    rest = blank == std::string::npos ? std::string() : line.substr(blank);
    // Example: for "C:\Program Files\My App\svc.exe -k x" it tries "C:\Program", then "C:\Program
    // Files\My", then the path through svc.exe, each with ".exe" added where needed; the first
    // that maps to a regular file wins, and the last pass tries the whole line.
    for (size_t at = 0; at != std::string::npos;) {
      at = line.find(' ', at + 1);
      std::string candidate = line.substr(0, at);
      if (IsRegularFile(paths.ToLinux(WithExtension(candidate)))) {
        program.windowsPath = candidate;
        rest = at == std::string::npos ? std::string() : line.substr(at);
        break;
      }
    }
  }
  program.windowsPath = WithExtension(program.windowsPath);
  program.linuxPath = paths.ToLinux(program.windowsPath);
  // Quoting the program keeps blanks in its path from splitting the first argument; rest is empty
  // or begins with a blank.
  program.arguments = CommandLine::Split("\"" + program.windowsPath + "\"" + rest);
  return program;
}

// Maps the spawn's errno to a service error; any errno not listed is reported as kRequestTimeout.
uint32_t SpawnError(int error) {
  if (error == ENOENT || error == ENOTDIR) return kFileNotFound;
  if (error == EACCES || error == EPERM) return kAccessDenied;
  if (error == ENOEXEC) return kBadExeFormat;
  return kRequestTimeout;
}

}  // namespace

// --- the locked state ---------------------------------------------------------------------

namespace {

// Wraps the files and registry entries of the services directory. The constructor takes the
// exclusive lock on services/scm.lock and holds it until the object is destroyed, so one object's
// reads and writes do not interleave with those of another Services object on the same directory.
// Methods called on one object share that lock, so they see each other's writes.
class Services {
 public:
  explicit Services(const std::string& directory)
      : directory_(directory), lock_(directory + "/services/scm.lock", FileLock::kExclusive) {}

  std::string RecordPath(const std::string& name) const {
    return directory_ + "/services/" + BaseName(name) + ".status";
  }
  std::string ReportsPath(const std::string& name) const {
    return directory_ + "/services/" + BaseName(name) + ".reports";
  }
  Record Load(const std::string& name) const {
    // CheckRecord makes StateFile::Load reject damaged text; an absent record gets the requested
    // name so that a later Save writes the same file.
    Record r = ParseRecord(StateFile::Load(RecordPath(name), CheckRecord));
    if (!r.present) r.name = name;
    return r;
  }
  // Loads with the control manager's view of ended processes applied.
  Record LoadSettled(const std::string& name) const {
    Record r = Load(name);
    if (SettleIfEnded(r)) {
      // The settled state is saved at once, and a service marked for deletion may be removed now
      // that it is stopped.
      Save(r);
      RemoveIfMarked(r.name);
    }
    return r;
  }
  void Save(Record& r) const {
    r.present = true;
    StateFile::Save(RecordPath(r.name), FormatRecord(r), StateFile::kVolatile, CheckRecord);
  }
  void AppendReport(const Record& r) const {
    // One line per report: run, process id, the status fields in the order Reports reads them,
    // then the time. The file is opened for each call with O_APPEND, so every line goes to the
    // end; a failed open or write loses only that report.
    std::ostringstream line;
    const ServiceStatus& s = r.status;
    line << r.run << ' ' << s.processId << ' ' << s.serviceType << ' ' << s.currentState << ' '
         << s.controlsAccepted << ' ' << s.win32ExitCode << ' ' << s.serviceSpecificExitCode << ' '
         << s.checkPoint << ' ' << s.waitHint << ' ' << NowMs() << '\n';
    std::string text = line.str();
    int fd = ::open(ReportsPath(r.name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (::write(fd, text.data(), text.size()) < 0) {
      // the report is lost; the status itself is saved
    }
    ::close(fd);
  }

  uint32_t LastReportedRun(const std::string& name) const {
    // Takes the first field of the last non-empty line, or 0 when there are no reports. Example:
    // for a file ending "3 412 ...\n\n", end falls on the last character of that line, rfind finds
    // the newline before it, and strtoul reads 3.
    std::string text = StateFile::ReadWhole(ReportsPath(name));
    size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return 0;
    size_t start = text.rfind('\n', end);
    return static_cast<uint32_t>(std::strtoul(text.c_str() + (start == std::string::npos ? 0 : start + 1), nullptr, 10));
  }

  std::string KeyPath(const std::string& name) const {
    // Uses the name as given; callers pass the stored name so that the key matches its stored
    // case.
    return std::string("HKLM\\") + ServiceManager::kServicesKey + "\\" + name;
  }
  // Those of names that are not stopped, with ended processes settled.
  std::vector<std::string> NotStopped(const std::vector<std::string>& names) const {
    std::vector<std::string> running;
    for (const std::string& name : names)
      if (LoadSettled(name).status.currentState != kServiceStopped) running.push_back(name);
    return running;
  }
  // The services the database holds, by their stored names.
  std::vector<std::string> InstalledNames() const {
    Registry registry(directory_);
    std::vector<std::string> names;
    for (const std::string& key : registry.SubKeyNames(std::string("HKLM\\") + ServiceManager::kServicesKey))
      if (registry.Get(KeyPath(key), "Type")) names.push_back(key);
    return names;
  }
  // The stored name of a service, empty when the database has none.
  std::string StoredName(const std::string& name) const {
    // The match ignores case and returns the case the service was stored with.
    for (const std::string& key : InstalledNames())
      if (TextCodec::EqualsIgnoreCase(key, name)) return key;
    return std::string();
  }
  bool Marked(const std::string& stored) const {
    auto flag = Registry(directory_).GetDword(KeyPath(stored), "DeleteFlag");
    // A missing flag or a zero flag means the service is not marked.
    return flag && *flag;
  }
  void Remove(const std::string& stored) const {
    Registry(directory_).Delete(KeyPath(stored));
    // Removes the key and the status and handles files with their previous copies; the reports
    // file stays, so a service created again under this name continues the run count.
    for (const std::string& path : {RecordPath(stored), HandlesPath(stored)}) {
      ::unlink(path.c_str());
      ::unlink(StateFile::PreviousPath(path).c_str());
    }
  }
  // A service marked for deletion goes once it is stopped and no process holds a handle to it.
  void RemoveIfMarked(const std::string& name) const {
    std::string stored = StoredName(name);
    // Removal needs a known service marked for deletion that no live process holds a handle to,
    // and then a stopped status.
    if (stored.empty() || !Marked(stored) || !LiveHandles(stored).empty()) return;
    // Plain Load: callers have already settled the record, and LoadSettled itself calls this
    // method.
    if (Load(stored).status.currentState == kServiceStopped) Remove(stored);
  }

  // Open service handles, one process id per handle; a process that ended holds none.
  std::string HandlesPath(const std::string& name) const {
    return directory_ + "/services/" + BaseName(name) + ".handles";
  }
  std::vector<pid_t> LiveHandles(const std::string& name) const {
    std::vector<pid_t> live;
    for (long pid : ParseHandles(StateFile::Load(HandlesPath(name), CheckHandles)))
      if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) live.push_back(static_cast<pid_t>(pid));
    return live;
  }
  void SaveHandles(const std::string& name, const std::vector<pid_t>& pids) const {
    std::ostringstream out;
    for (pid_t pid : pids) out << pid << '\n';
    StateFile::Save(HandlesPath(name), out.str(), StateFile::kVolatile, CheckHandles);
  }
  std::vector<std::string> RecordNames() const {
    // Names come from the records' own name lines, since BaseName folds case and so cannot be
    // reversed.
    std::vector<std::string> names;
    DIR* dir = ::opendir((directory_ + "/services").c_str());
    if (!dir) return names;
    while (struct dirent* entry = ::readdir(dir)) {
      std::string file = entry->d_name;
      // ".status" is seven bytes, and the file name needs at least one byte before it.
      if (file.size() > 7 && file.compare(file.size() - 7, 7, ".status") == 0) {
        Record r = ParseRecord(StateFile::Load(directory_ + "/services/" + file, CheckRecord));
        // An empty status file parses as absent and is skipped.
        if (r.present) names.push_back(r.name);
      }
    }
    ::closedir(dir);
    return names;
  }

 private:
  std::string directory_;
  // Taken in the constructor and held until the object is destroyed.
  FileLock lock_;
};

}  // namespace

ServiceManager::ServiceManager(const std::string& machineDirectory) : directory_(machineDirectory) {}

// --- the database -------------------------------------------------------------------------

uint32_t ServiceManager::Create(const ServiceConfig& config) const try {
  // A name must be 1 to 256 bytes long with no backslash or slash.
  if (config.name.empty() || config.name.size() > 256 ||
      config.name.find_first_of("\\/") != std::string::npos)
    return kInvalidName;
  if (config.binaryPath.empty()) return kInvalidParameter;
  Services services(directory_);
  Registry registry(directory_);
  std::string existing = services.StoredName(config.name);
  // An existing name, in any case, gives kMarkedForDelete while its deletion is pending and
  // kServiceExists otherwise.
  if (!existing.empty()) return services.Marked(existing) ? kMarkedForDelete : kServiceExists;
  std::string display = config.displayName.empty() ? config.name : config.displayName;
  // The display name, ignoring case, must not equal another service's name or display name, and
  // the new name must not equal another's display name. Example: creating "B" with display name
  // "A" fails while a service "A" exists.
  for (const std::string& other : registry.SubKeyNames(std::string("HKLM\\") + kServicesKey)) {
    if (!registry.Get(services.KeyPath(other), "Type")) continue;
    auto otherDisplay = registry.GetString(services.KeyPath(other), "DisplayName");
    if (TextCodec::EqualsIgnoreCase(other, display) ||
        (otherDisplay && (TextCodec::EqualsIgnoreCase(*otherDisplay, display) ||
                          TextCodec::EqualsIgnoreCase(*otherDisplay, config.name))))
      return kDuplicateName;
  }
  std::string key = services.KeyPath(config.name);
  registry.SetDword(key, "Type", config.serviceType);
  registry.SetDword(key, "Start", config.startType);
  registry.SetDword(key, "ErrorControl", config.errorControl);
  registry.SetString(key, "ImagePath", config.binaryPath, kRegExpandSz);
  registry.SetString(key, "DisplayName", display);
  registry.SetString(key, "ObjectName", config.startName.empty() ? "LocalSystem" : config.startName);
  if (!config.loadOrderGroup.empty()) registry.SetString(key, "Group", config.loadOrderGroup);
  if (!config.dependencies.empty()) {
    RegistryValue depends;
    depends.name = "DependOnService";
    depends.type = kRegMultiSz;
    depends.data = MultiString(config.dependencies);
    registry.Set(key, depends);
  }
  if (!config.description.empty()) registry.SetString(key, "Description", config.description);
  // A new service starts with a clean status; its earlier reports stay readable.
  Record fresh;
  fresh.name = config.name;
  fresh.status.serviceType = config.serviceType;
  // The status starts at its defaults, with kNeverStarted as the exit code.
  fresh.status.win32ExitCode = kNeverStarted;
  // Runs go on counting across a removal, so that the reports of each run stay apart.
  fresh.run = std::max(services.Load(config.name).run, services.LastReportedRun(config.name));
  services.Save(fresh);
  return kSuccess;
} catch (const std::exception& failure) {
  return StoreFailureCode(failure);
}

uint32_t ServiceManager::Find(const std::string& name, std::string* storedName) const try {
  Services services(directory_);
  std::string stored = services.StoredName(name);
  if (stored.empty()) return kDoesNotExist;
  if (storedName) *storedName = stored;
  return kSuccess;
} catch (const std::exception& failure) {
  return StoreFailureCode(failure);
}

uint32_t ServiceManager::Active(std::vector<std::string>* names) const try {
  Services services(directory_);
  *names = services.NotStopped(services.InstalledNames());
  return kSuccess;
} catch (const std::exception& failure) {
  return StoreFailureCode(failure);
}

uint32_t ServiceManager::GetConfig(const std::string& name, ServiceConfig* config) const try {
  Services services(directory_);
  std::string stored = services.StoredName(name);
  if (stored.empty()) return kDoesNotExist;
  Registry registry(directory_);
  std::string key = services.KeyPath(stored);
  ServiceConfig c;
  c.name = stored;
  // Missing values fall back to fixed defaults, and a missing display name falls back to the
  // stored name.
  c.serviceType = registry.GetDword(key, "Type").value_or(0);
  c.startType = registry.GetDword(key, "Start").value_or(3);
  c.errorControl = registry.GetDword(key, "ErrorControl").value_or(1);
  c.binaryPath = registry.GetString(key, "ImagePath").value_or("");
  c.displayName = registry.GetString(key, "DisplayName").value_or(stored);
  c.startName = registry.GetString(key, "ObjectName").value_or("");
  c.loadOrderGroup = registry.GetString(key, "Group").value_or("");
  c.tagId = registry.GetDword(key, "Tag").value_or(0);
  c.description = registry.GetString(key, "Description").value_or("");
  if (auto depends = registry.Get(key, "DependOnService")) c.dependencies = ParseMultiString(*depends);
  c.markedForDelete = services.Marked(stored);
  *config = c;
  return kSuccess;
} catch (const std::exception& failure) {
  return StoreFailureCode(failure);
}

uint32_t ServiceManager::SetDescription(const std::string& name, const std::string& description) const try {
  Services services(directory_);
  std::string stored = services.StoredName(name);
  if (stored.empty()) return kDoesNotExist;
  if (services.Marked(stored)) return kMarkedForDelete;
  Registry registry(directory_);
  // An empty description deletes the value instead of storing empty text; when the key cannot be
  // opened nothing is done.
  if (description.empty()) {
    Registry::KeyId root, key;
    std::string sub;
    Registry::ParsePath(services.KeyPath(stored), &root, &sub);
    if (registry.Open(root, sub, &key) == kSuccess) registry.DeleteValue(key, "Description");
  } else {
    registry.SetString(services.KeyPath(stored), "Description", description);
  }
  return kSuccess;
} catch (const std::exception& failure) {
  return StoreFailureCode(failure);
}

uint32_t ServiceManager::Delete(const std::string& name) const try {
  Services services(directory_);
  std::string stored = services.StoredName(name);
  if (stored.empty()) return kDoesNotExist;
  if (services.Marked(stored)) return kMarkedForDelete;
  // Settling first lets a service whose process has ended count as stopped and be removed at once.
  services.LoadSettled(stored);
  Registry(directory_).SetDword(services.KeyPath(stored), "DeleteFlag", 1);
  // Only a stopped service with no live handle goes now; otherwise removal waits for CloseHandle,
  // a stopped Report or a later settle.
  services.RemoveIfMarked(stored);
  return kSuccess;
} catch (const std::exception& failure) {
  return StoreFailureCode(failure);
}

uint32_t ServiceManager::OpenHandle(const std::string& name) const try {
  Services services(directory_);
  std::string stored = services.StoredName(name);
  if (stored.empty()) return kDoesNotExist;
  // One entry per open call from this process; dead pids drop out each time the list is rewritten.
  std::vector<pid_t> pids = services.LiveHandles(stored);
  pids.push_back(::getpid());
  services.SaveHandles(stored, pids);
  return kSuccess;
} catch (const std::exception& failure) {
  return StoreFailureCode(failure);
}

void ServiceManager::CloseHandle(const std::string& name) const try {
  Services services(directory_);
  std::string stored = services.StoredName(name);
  if (stored.empty()) return;
  std::vector<pid_t> pids = services.LiveHandles(stored);
  auto mine = std::find(pids.begin(), pids.end(), ::getpid());
  // Only one entry is removed, so a process that opened twice still holds one handle.
  if (mine != pids.end()) pids.erase(mine);
  services.SaveHandles(stored, pids);
  // Closing the last handle may complete a pending deletion.
  services.RemoveIfMarked(stored);
} catch (const std::exception&) {
  // the handle count of an unusable store cannot be kept
}

// --- running services ---------------------------------------------------------------------

uint32_t ServiceManager::Start(const std::string& name, const std::vector<std::string>& arguments) const try {
  ServiceConfig config;
  // GetConfig takes and releases its own lock before this method takes one.
  uint32_t found = GetConfig(name, &config);
  if (found != kSuccess) return found;
  if (config.markedForDelete) return kMarkedForDelete;
  if (config.startType == kStartDisabled) return kServiceDisabled;
  if (!(config.serviceType & kWin32Types)) return kNotSupported;

  PathMap paths(directory_);
  Program program = ResolveProgram(paths, config.binaryPath);

  uint32_t run;
  {
    // Each Services object here lives in its own block, so the lock is released before spawning
    // and waiting; the service process's Connect needs the same lock.
    Services services(directory_);
    Record r = services.LoadSettled(config.name);
    // Any state but stopped, including a start pending from another starter, gives
    // kAlreadyRunning.
    if (r.status.currentState != kServiceStopped) return kAlreadyRunning;
    if (!IsRegularFile(program.linuxPath)) {
      // A missing program is kept as the exit code while the state stays stopped.
      r.status.win32ExitCode = kFileNotFound;
      services.Save(r);
      return kFileNotFound;
    }
    // The control manager's own start-pending state, until the service reports.
    r.name = config.name;
    r.status = ServiceStatus();
    r.status.serviceType = config.serviceType;
    r.status.currentState = kServiceStartPending;
    r.status.waitHint = kInitialWaitHint;
    r.processStart = 0;
    r.channel.clear();
    // Example: after run 3 this start is run 4, and the later writes in this method touch the
    // record only while it still says 4.
    r.run += 1;
    r.arguments = arguments;
    run = r.run;
    services.Save(r);
  }

  int pipeFds[2];
  // Both ends are close-on-exec; the write end reaches the child only through spec.descriptors.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return kRequestTimeout;
  // The child's descriptor is 3 unless the write end already has that number, then 4, so source
  // and target differ; the service learns the number from kStartFdVariable.
  int childFd = pipeFds[1] == 3 ? 4 : 3;
  ProcessLauncher::Spec spec;
  spec.executable = program.linuxPath;
  spec.arguments = program.arguments;
  spec.environment = ProcessLauncher::EnvironmentWith({{"HALVETOR_MACHINE", directory_},
                                                       {kServiceVariable, config.name},
                                                       {kStartFdVariable, std::to_string(childFd)},
                                                       {"HALVETOR_SESSION_ID", "0"},
                                                       {kElevatedVariable, "1"}});
  spec.workingDirectory = directory_ + "/drive_c/Windows/System32";
  // A service has no console: what it writes goes to a file of the machine, and the
  // starter's terminal or pipe is not held open by it.
  spec.outputPath = OutputPath(directory_, config.name);
  spec.descriptors.push_back({pipeFds[1], childFd});
  pid_t pid = 0;
  // After spawning, the parent closes its write end, so the read end sees end-of-file once the
  // child's copy is closed.
  int error = ProcessLauncher::Spawn(spec, &pid);
  ::close(pipeFds[1]);

  // Marks this run stopped with the given code, unless a newer start has begun or the service has
  // already reported stopped and so keeps its own code.
  auto giveUp = [&](uint32_t code) {
    Services services(directory_);
    Record r = services.Load(config.name);
    if (r.run == run && r.status.currentState != kServiceStopped) {
      r.status = ServiceStatus();
      r.status.serviceType = config.serviceType;
      r.status.win32ExitCode = code;
      r.channel.clear();
      services.Save(r);
    }
    return code;
  };
  if (error != 0) {
    ::close(pipeFds[0]);
    return giveUp(SpawnError(error));
  }
  ProcessLauncher::ReapInBackground(pid);
  uint64_t processStart = ProcessLauncher::StartTime(pid);
  {
    Services services(directory_);
    Record r = services.Load(config.name);
    // Connect or Report may already have stored the pid; it is not overwritten, nor set for a
    // newer run.
    if (r.run == run && r.status.processId == 0) {
      r.status.processId = static_cast<uint32_t>(pid);
      r.processStart = processStart;
      services.Save(r);
    }
  }
  // Listed once the control manager knows the process, so that its first reports count.
  ProcessTable(directory_).Add({static_cast<uint32_t>(pid), static_cast<uint32_t>(::getpid()), processStart, 0,
                                program.windowsPath, "SYSTEM"});

  // Wait for the dispatcher's word; a process that ends or closes the pipe without it has
  // not connected.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeout());
  bool connected = false, pipeOpen = true;
  // Polls the read end 50 ms at a time: a byte means SignalConnected ran, and a read of 0 means
  // every write end is closed, after which it only sleeps 20 ms between checks. It ends at the
  // deadline or once the process is gone.
  while (!connected && std::chrono::steady_clock::now() < deadline) {
    if (pipeOpen) {
      pollfd wait{pipeFds[0], POLLIN, 0};
      if (::poll(&wait, 1, 50) > 0) {
        char byte;
        ssize_t got = ::read(pipeFds[0], &byte, 1);
        if (got == 1) connected = true;
        else if (got == 0) pipeOpen = false;
      }
    } else {
      ::usleep(20000);
    }
    if (!connected && !ProcessLauncher::Alive(pid, processStart)) break;
  }
  ::close(pipeFds[0]);
  if (connected) return kSuccess;
  // A process still running without connecting is killed before the time-out is recorded.
  if (ProcessLauncher::Alive(pid, processStart)) ::kill(pid, SIGKILL);
  return giveUp(kRequestTimeout);
} catch (const std::exception& failure) {
  return StoreFailureCode(failure);
}

uint32_t ServiceManager::Query(const std::string& name, ServiceStatus* status) const try {
  Services services(directory_);
  std::string stored = services.StoredName(name);
  // A status record with no registry entry is still answered under the name as given.
  Record r = services.LoadSettled(stored.empty() ? name : stored);
  if (stored.empty() && !r.present) return kDoesNotExist;
  *status = r.status;
  return kSuccess;
} catch (const std::exception& failure) {
  return StoreFailureCode(failure);
}

uint32_t ServiceManager::Control(const std::string& name, uint32_t control, uint32_t eventType,
                                 const std::vector<uint8_t>& eventData, Sender sender,
                                 ServiceStatus* status, uint32_t* handlerResult) const try {
  // Checked before any lookup, so a program sending a disallowed control gets kInvalidParameter
  // even for an unknown service.
  if (sender == kProgram && !ProgramMaySend(control)) return kInvalidParameter;
  Record r;
  {
    Services services(directory_);
    std::string stored = services.StoredName(name);
    r = services.LoadSettled(stored.empty() ? name : stored);
    if (stored.empty() && !r.present) return kDoesNotExist;
  }
  *status = r.status;
  uint32_t state = r.status.currentState;
  // Stopped gives kNotActive, a pending start or stop gives kCannotAcceptControl, and only then
  // are the accepted controls checked.
  if (state == kServiceStopped) return kNotActive;
  if (state == kServiceStartPending || state == kServiceStopPending) return kCannotAcceptControl;
  uint32_t needed = RequiredAccept(control);
  if (needed && !(r.status.controlsAccepted & needed)) return kInvalidServiceControl;

  ControlRequest request;
  request.service = r.name;
  request.control = control;
  request.eventType = eventType;
  request.eventData = eventData;
  uint32_t result = 0;
  // The lock was released above, so the service's handler can call Report while this waits up to
  // kControlTimeoutMs.
  ControlClient::Outcome outcome = ControlClient::Send(r.channel, request, kControlTimeoutMs, &result);
  if (outcome == ControlClient::kTimedOut) return kRequestTimeout;
  // Queries again so the caller sees the status after the handler ran; Query's own result is
  // ignored.
  Query(r.name, status);
  if (outcome == ControlClient::kNoListener)
    return status->currentState == kServiceStopped ? kNotActive : kRequestTimeout;
  if (handlerResult) *handlerResult = result;
  return kSuccess;
} catch (const std::exception& failure) {
  return StoreFailureCode(failure);
}

std::vector<ServiceReport> ServiceManager::Reports(const std::string& name) const {
  // Lines that do not hold all ten numbers are skipped rather than thrown on, unlike status
  // records; BaseName folds case, so the name's case does not matter.
  Services services(directory_);
  std::vector<ServiceReport> reports;
  std::istringstream in(StateFile::ReadWhole(services.ReportsPath(name)));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ServiceReport report;
    ServiceStatus& s = report.status;
    if (fields >> report.run >> s.processId >> s.serviceType >> s.currentState >> s.controlsAccepted >>
        s.win32ExitCode >> s.serviceSpecificExitCode >> s.checkPoint >> s.waitHint >> report.timeMs)
      reports.push_back(report);
  }
  return reports;
}

std::vector<std::string> ServiceManager::Running() const {
  Services services(directory_);
  // Goes by status files, so it lists any service with a record, whether or not it is in the
  // registry.
  return services.NotStopped(services.RecordNames());
}

void ServiceManager::KillAll() const {
  // The lock is held throughout, so no service can connect or report while its process is killed
  // and settled.
  Services services(directory_);
  for (const std::string& name : services.RecordNames()) {
    Record r = services.Load(name);
    // SIGKILL goes only to a process that Alive still takes for the service.
    if (r.status.processId && ProcessLauncher::Alive(static_cast<pid_t>(r.status.processId), r.processStart))
      ::kill(static_cast<pid_t>(r.status.processId), SIGKILL);
    // Let the process go before the record says so; a zombie counts as gone.
    for (int i = 0; i < 200 && r.status.processId &&
                    ProcessLauncher::Alive(static_cast<pid_t>(r.status.processId), r.processStart);
         ++i)
      ::usleep(5000);
    // Waits at most 200 times 5 ms, one second, per service; LoadSettled then saves the record as
    // stopped with kProcessAborted and may remove a marked service.
    services.LoadSettled(name);
  }
}

namespace {

// The start timeout's file: the milliseconds in decimal, nothing else.
uint32_t TimeoutOf(const std::string& text) {
  // Empty or missing text gives kDefaultStartTimeoutMs; any other text must be a decimal number or
  // it throws.
  uint32_t milliseconds = ServiceManager::kDefaultStartTimeoutMs;
  if (!text.empty() && !ParseNumber(text, &milliseconds)) throw StoreDamage("not a timeout: " + text);
  return milliseconds;
}

StateFile TimeoutFile(const std::string& directory) {
  // The lambda parses only as a check that throws on damaged text.
  return StateFile(directory + "/services/start_timeout", StateFile::kDurable,
                   [](const std::string& text) { TimeoutOf(text); });
}

}  // namespace

void ServiceManager::SetStartTimeout(uint32_t milliseconds) const {
  // Written as plain decimal, the only form TimeoutOf accepts.
  TimeoutFile(directory_).Write(std::to_string(milliseconds));
}

uint32_t ServiceManager::StartTimeout() const { return TimeoutOf(TimeoutFile(directory_).Read()); }

// --- the service process ------------------------------------------------------------------

std::optional<ServiceManager::Launch> ServiceManager::TakeLaunch() {
  // Runs once per process; every later call returns the same result. The two variables are removed
  // whether or not both were set, so the service's own children do not take themselves for a
  // launched service.
  static std::once_flag once;
  static std::optional<Launch> launch;
  std::call_once(once, [] {
    const char* service = std::getenv(kServiceVariable);
    const char* fd = std::getenv(kStartFdVariable);
    if (service && fd) {
      Launch found;
      found.service = service;
      // atoi gives 0 for text that is not a number.
      found.startFd = std::atoi(fd);
      // The pipe must not reach the service's own children.
      ::fcntl(found.startFd, F_SETFD, FD_CLOEXEC);
      launch = found;
      CaptureFile::KeepBounded(OutputPath(MachineDirectory::Current(), found.service));
    }
    ::unsetenv(kServiceVariable);
    ::unsetenv(kStartFdVariable);
  });
  return launch;
}

uint32_t ServiceManager::Connect(const std::string& name, const std::string& channel,
                                 std::vector<std::string>* arguments) const try {
  Services services(directory_);
  Record r = services.Load(name);
  // No record, or a stopped one, as after Start gave up, gives kRequestTimeout.
  if (!r.present || r.status.currentState == kServiceStopped) return kRequestTimeout;
  r.channel = channel;
  // The caller's pid and start time are stored directly, since Start skips saving them once a pid
  // is present.
  r.status.processId = static_cast<uint32_t>(::getpid());
  r.processStart = ProcessLauncher::StartTime(::getpid());
  services.Save(r);
  *arguments = r.arguments;
  return kSuccess;
} catch (const std::exception& failure) {
  return StoreFailureCode(failure);
}

void ServiceManager::SignalConnected(const Launch& launch) {
  // A negative descriptor means nothing to signal.
  if (launch.startFd < 0) return;
  // The single byte is what Start's wait loop reads as connected.
  if (::write(launch.startFd, "1", 1) != 1) {
    // the starter gave up waiting; it reports the time-out itself
  }
  ::close(launch.startFd);
}

uint32_t ServiceManager::Report(const std::string& name, const ServiceStatus& status) const try {
  Services services(directory_);
  Record r = services.Load(name);
  // The channel and process start are kept from the record, since the reported status carries
  // neither.
  std::string channel = r.channel;
  uint64_t processStart = r.processStart;
  r.status = status;
  // The status's own process id is replaced by the caller's.
  r.status.processId = static_cast<uint32_t>(::getpid());
  r.processStart = processStart ? processStart : ProcessLauncher::StartTime(::getpid());
  r.channel = channel;
  // The report is appended before a stopped state clears the pid, so the line keeps the process
  // that reported.
  services.AppendReport(r);
  if (status.currentState == kServiceStopped) {
    r.status.processId = 0;
    r.channel.clear();
  }
  services.Save(r);
  // A stopped service marked for deletion may be removed once its record is saved.
  if (status.currentState == kServiceStopped) services.RemoveIfMarked(name);
  return kSuccess;
} catch (const std::exception& failure) {
  return StoreFailureCode(failure);
}

}  // namespace machine
