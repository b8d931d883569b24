// Every store's reader against contents under a trailer that vouches for them, so that what
// is fuzzed is the check of the contents, not the trailer. A store either takes the contents,
// and then what its own writer makes of them reads back, or reports the file damaged and
// refuses it with the Windows error of a damaged store. Nothing may crash or hang.
//
// The first byte picks the store; the rest is its file's contents.
#include <machine/Cursor.h>
#include <machine/DebugOutput.h>
#include <machine/Devices.h>
#include <machine/Displays.h>
#include <machine/FileShareTable.h>
#include <machine/Firewall.h>
#include <machine/MachineDirectory.h>
#include <machine/NetworkAdapters.h>
#include <machine/ProcessTable.h>
#include <machine/Registry.h>
#include <machine/RouteTable.h>
#include <machine/ServiceManager.h>
#include <machine/SessionTable.h>
#include <machine/StateFile.h>
#include <machine/WindowsVersion.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRegistryDamaged = 1009, kFileDamaged = 1392;

struct Store {
  const char* file;
  uint32_t damaged;  // the error that refuses a damaged file
  std::function<void(const std::string& directory)> read;
  std::function<void(const std::string& directory)> write;
};

// Every key of the registry, without recursion: a fuzzed tree may be deep.
void WalkRegistry(const machine::Registry& registry) {
  std::vector<std::string> pending = {"HKLM", "HKU", "HKCU", "HKCC"};
  while (!pending.empty()) {
    const std::string path = pending.back();
    pending.pop_back();
    for (const std::string& name : registry.SubKeyNames(path)) pending.push_back(path + "\\" + name);
  }
}

const std::vector<Store>& Stores() {
  static const std::vector<Store> stores = {
      {"registry/registry.dat", kRegistryDamaged, [](const std::string& d) { WalkRegistry(machine::Registry(d)); },
       [](const std::string& d) { machine::Registry(d).SetDword("HKLM\\SOFTWARE\\Fuzz", "Value", 1); }},
      {"routes", kFileDamaged, [](const std::string& d) { machine::RouteTable(d).Rows(); },
       [](const std::string& d) {
         machine::RouteTable(d).Add(machine::Route::Make("10.1.0.0", "255.255.0.0", "192.168.1.1", 11, 5));
       }},
      {"sessions", kFileDamaged, [](const std::string& d) { machine::SessionTable(d).List(); },
       [](const std::string& d) {
         machine::Session session;
         session.id = 9;
         session.windowStation = "RDP-Tcp#9";
         machine::SessionTable(d).Put(session);
       }},
      {"firewall.txt", kFileDamaged, [](const std::string&) { machine::ReadFirewall(); },
       [](const std::string&) {
         machine::UpdateFirewall([](machine::FirewallState& state) {
           machine::FirewallRule rule;
           rule.name = L"Fuzz rule";
           rule.id = state.nextRuleId++;
           state.rules.push_back(rule);
         });
       }},
      {"devices", kFileDamaged, [](const std::string& d) { machine::Devices(d).InstallDelay(); },
       [](const std::string& d) { machine::Devices(d).SetInstallDelay(25); }},
      {"network_adapters.txt", kFileDamaged, [](const std::string& d) { machine::NetworkAdapterTable(d).Read(); },
       [](const std::string& d) {
         machine::NetworkAdapterTable(d).Update(
             [](machine::NetworkAdapterState& state) { state.failingCalls["Fuzz"] = 5; });
       }},
      {"cursor.txt", kFileDamaged, [](const std::string& d) { machine::ReadCursor(d); },
       [](const std::string& d) {
         machine::CursorState cursor = machine::ReadCursor(d);
         cursor.x = 3;
         machine::WriteCursor(d, cursor);
       }},
      {"displays.txt", kFileDamaged, [](const std::string& d) { machine::Displays(d).List(); },
       [](const std::string& d) {
         machine::Displays displays(d);
         const std::vector<machine::Display> list = displays.List();
         if (!list.empty()) displays.SetPosition(list.front().monitor, 5, 5);
       }},
      {"windows_version.txt", kFileDamaged, [](const std::string&) { machine::ReadWindowsVersion(); },
       [](const std::string&) {
         machine::WindowsVersion version = machine::ReadWindowsVersion();
         version.build = 7;
         machine::WriteWindowsVersion(version);
       }},
      {"open-files", kFileDamaged, [](const std::string& d) { machine::FileShareTable(d).MayDelete(1, 1); },
       [](const std::string& d) {
         machine::FileShareTable table(d);
         table.Release(table.Admit(1, 2, 0x80000000u, 1));
       }},
      {"processes", kFileDamaged, [](const std::string& d) { machine::ProcessTable(d).List(); },
       [](const std::string& d) {
         machine::ProcessTable(d).Add({static_cast<uint32_t>(::getpid()), 0, 0, 1, "C:\\fuzz.exe", "User"});
       }},
      {"services/start_timeout", kFileDamaged, [](const std::string& d) { machine::ServiceManager(d).StartTimeout(); },
       [](const std::string& d) { machine::ServiceManager(d).SetStartTimeout(5); }},
  };
  return stores;
}

// The machine of the fuzzing process, removed when it exits; never destroyed before that.
const std::string& Directory() {
  static const std::string* directory = [] {
    char pattern[] = "/tmp/halvetor-fuzz-stores-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    ::setenv(machine::MachineDirectory::kEnvironmentVariable, pattern, 1);
    machine::MachineDirectory::Prepare(pattern);
    ::mkdir((std::string(pattern) + "/services").c_str(), 0777);
    ::mkdir((std::string(pattern) + "/registry").c_str(), 0777);
    std::atexit([] { std::filesystem::remove_all(Directory()); });
    return new std::string(pattern);
  }();
  return *directory;
}

// The Windows error a store call failed with; 0 when it did not.
uint32_t FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const machine::StoreError& failure) {
    return failure.Code();
  } catch (const std::invalid_argument&) {
    return 0;  // a registry path that the tree does not take (a volatile key, say): no damage
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string& directory = Directory();
  const Store& store = Stores()[data[0] % Stores().size()];
  const std::string path = directory + "/" + store.file;
  for (const std::string& stale : {path, machine::StateFile::PreviousPath(path), path + ".damaged"})
    ::unlink(stale.c_str());
  machine::DebugOutput(directory).Clear();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << machine::StateFile::Framed(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

  const uint32_t read = FailureOf([&] { store.read(directory); });
  if (read != 0) {
    // Refused: as damaged, and said so where the machine's debugger output shows it.
    if (read != store.damaged) std::abort();
    if (machine::DebugOutput(directory).Read().find("store file " + path + " is damaged") == std::string::npos)
      std::abort();
    return 0;
  }
  // Taken: the store's own writer makes of it what its reader takes again.
  if (FailureOf([&] { store.write(directory); }) != 0) std::abort();
  if (FailureOf([&] { store.read(directory); }) != 0) std::abort();
  return 0;
}
