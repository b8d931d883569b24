// Every store of the machine against damaged files (cut in half, zero-filled, random bytes or
// empty) and a full disk. A store goes on from its previous generation, reported once; without
// one it refuses to read or change rather than starting afresh. A write that does not fit
// changes nothing and fails with the Windows error of a full disk.
#include <windows.h>
#include <iphlpapi.h>

#include <machine/Cursor.h>
#include <machine/Devices.h>
#include <machine/Displays.h>
#include <machine/FileShareTable.h>
#include <machine/MachineDirectory.h>
#include <machine/Firewall.h>
#include <machine/ProcessLauncher.h>
#include <machine/ProcessTable.h>
#include <machine/Registry.h>
#include <machine/StateFile.h>
#include <machine/WindowsVersion.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SmallDisk.h"
#include "TempMachine.h"

namespace {

// One kind of store: its file in the machine directory, a change that makes generation n and
// a reading that tells which generation the store holds.
struct StoreKind {
  // Used in trace messages and matched against ContentDamage::kind.
  const char* name;
  // Path of the store's file, relative to the machine directory.
  const char* file;
  // Must leave the store in a state that read can tell apart from generation n - 1.
  std::function<void(const std::string& directory, int generation)> write;
  // Returns a string that differs between generations.
  std::function<std::string(const std::string& directory)> read;
};

// A process for the process table to list, one per case; it holds none of the test's
// descriptors, so that nothing waits for it.
pid_t g_sleeper = 0;

// Spawns /bin/sleep 60 on first use and returns the same pid until EndSleeper clears g_sleeper.
uint32_t Sleeper() {
  if (g_sleeper == 0) {
    machine::ProcessLauncher::Spec spec;
    spec.executable = "/bin/sleep";
    spec.arguments = {"sleep", "60"};
    spec.environment = machine::ProcessLauncher::EnvironmentWith({});
    spec.outputPath = "/dev/null";
    machine::ProcessLauncher::Spawn(spec, &g_sleeper);
  }
  return static_cast<uint32_t>(g_sleeper);
}

// Kills and reaps the sleeper so that no zombie is left, then resets g_sleeper so the next case
// spawns a new one.
void EndSleeper() {
  if (g_sleeper == 0) return;
  ::kill(g_sleeper, SIGKILL);
  ::waitpid(g_sleeper, nullptr, 0);
  g_sleeper = 0;
}

// Ends the case's sleeper before its machine goes.
struct SleeperEnd {
  // Only works if it is declared after the case's TempMachine, since locals are destroyed in
  // reverse order.
  ~SleeperEnd() { EndSleeper(); }
};

// Every lambda builds a new store object for each call, so no object carries state from a write to
// the following read.
std::vector<StoreKind> Kinds() {
  using machine::Machine;
  return {
      {"registry", "registry/registry.dat",
       [](const std::string& d, int n) {
         // The generation goes into a DWORD value; read answers "none" when the value is missing.
         machine::Registry(d).SetDword("HKLM\\SOFTWARE\\Damage", "Generation", static_cast<uint32_t>(n));
       },
       [](const std::string& d) {
         auto value = machine::Registry(d).GetDword("HKLM\\SOFTWARE\\Damage", "Generation");
         return value ? std::to_string(*value) : std::string("none");
       }},
      {"routes", "routes",
       [](const std::string& d, int n) {
         // Each generation adds the route 10.n.0.0/16, so read counts routes. For example, writes
         // 1 and 2 leave one route more than write 1 alone.
         Machine(d).AddRoute(machine::Route::Make("10." + std::to_string(n) + ".0.0", "255.255.0.0", "192.168.1.1", 11, 5));
       },
       [](const std::string& d) { return std::to_string(Machine(d).Routes().size()); }},
      {"firewall", "firewall.txt",
       [](const std::string&, int n) {
         // Ignores the directory argument. Each generation appends a rule named "Rule n", and read
         // joins every rule name with ';'.
         machine::UpdateFirewall([n](machine::FirewallState& state) {
           machine::FirewallRule rule;
           rule.name = L"Rule " + std::to_wstring(n);
           state.rules.push_back(rule);
         });
       },
       [](const std::string&) {
         std::string names;
         // Narrows the wide name one character at a time, which keeps these ASCII names as they
         // are.
         for (const auto& rule : machine::ReadFirewall().rules) names += std::string(rule.name.begin(), rule.name.end()) + ";";
         return names;
       }},
      {"network adapters", "network_adapters.txt",
       [](const std::string& d, int n) {
         auto adapters = Machine(d).NetworkAdapters();
         // Renames the first adapter to "Wired n" and writes the whole list back.
         adapters[0].connectionId = L"Wired " + std::to_wstring(n);
         Machine(d).SetNetworkAdapters(adapters);
       },
       [](const std::string& d) {
         std::wstring name = Machine(d).NetworkAdapters().at(0).connectionId;
         return std::string(name.begin(), name.end());
       }},
      {"devices", "devices",
       [](const std::string& d, int n) { machine::Devices(d).SetInstallDelay(static_cast<uint32_t>(n * 10)); },
       [](const std::string& d) { return std::to_string(machine::Devices(d).InstallDelay()); }},
      {"sessions", "sessions",
       [](const std::string& d, int n) { Machine(d).Logon(1, "User" + std::to_string(n)); },
       [](const std::string& d) {
         std::string users;
         for (const auto& session : Machine(d).Sessions()) users += session.user + ";";
         return users;
       }},
      {"open files", "open-files",
       [](const std::string& d, int n) { machine::FileShareTable(d).Admit(1, static_cast<uint64_t>(n), 0x80000000u, 0); },
       [](const std::string& d) {
         std::string held;
         // Lists the inodes from 1 to 3 for which MayDelete(1, inode) answers false; each
         // generation admits inode n.
         for (uint64_t inode = 1; inode <= 3; ++inode)
           if (!machine::FileShareTable(d).MayDelete(1, inode)) held += std::to_string(inode);
         return held;
       }},
      {"processes", "processes",
       [](const std::string& d, int n) {
         // Stores one entry under the sleeper's pid, with the image path C:\genN.exe; read finds
         // that entry by the same pid.
         machine::ProcessTable(d).Add({Sleeper(), 0, 0, 0, "C:\\gen" + std::to_string(n) + ".exe", "User"});
       },
       [](const std::string& d) {
         machine::ProcessEntry entry;
         return machine::ProcessTable(d).Find(Sleeper(), &entry) ? entry.imagePath : "none";
       }},
      {"cursor", "cursor.txt",
       [](const std::string& d, int n) {
         machine::CursorState cursor = machine::ReadCursor(d);
         cursor.x = n;
         machine::WriteCursor(d, cursor);
       },
       [](const std::string& d) { return std::to_string(machine::ReadCursor(d).x); }},
      {"displays", "displays.txt",
       [](const std::string& d, int n) {
         machine::Displays displays(d);
         // Moves the first monitor to left = 10 × n; read reports that monitor's left edge.
         displays.SetPosition(displays.List().at(0).monitor, 10 * n, 0);
       },
       [](const std::string& d) { return std::to_string(machine::Displays(d).List().at(0).left); }},
      {"windows version", "windows_version.txt",
       [](const std::string&, int n) {
         machine::WindowsVersion version = machine::ReadWindowsVersion();
         // Ignores the directory argument. Generation 1 writes build 20001.
         version.build = static_cast<uint32_t>(20000 + n);
         machine::WriteWindowsVersion(version);
       },
       [](const std::string&) { return std::to_string(machine::ReadWindowsVersion().build); }},
  };
}

struct Damage {
  const char* name;
  std::function<std::string(const std::string& bytes)> apply;
};

std::vector<Damage> Damages() {
  return {
      {"cut in half", [](const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); }},
      {"zero-filled", [](const std::string& bytes) { return std::string(bytes.size(), '\0'); }},
      {"random bytes",
       [](const std::string& bytes) {
         // The fixed seed 7 makes the noise the same on every run, so a failure can be repeated.
         std::mt19937 random(7);
         std::string noise(bytes.size(), '\0');
         for (char& c : noise) c = static_cast<char>(random());
         return noise;
       }},
      {"empty", [](const std::string&) { return std::string(); }},
      {"a line that does not parse, under a trailer that vouches for it",
       [](const std::string& bytes) {
         // Keeps everything before the last "#end " trailer, appends a line the parser cannot
         // read, and reframes it, so the new trailer matches the damaged contents. Without a
         // trailer, rfind gives npos and all bytes are kept.
         return machine::StateFile::Framed(bytes.substr(0, bytes.rfind("#end ")) + "\x01 what\n");
       }},
  };
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Splits on '\n'; a final line without a newline is still kept.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  // Adds '\n' after every line, so a text that lacked a final newline gains one.
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  // Splits on runs of whitespace. Spaced rejoins the words with single spaces, so the edits below
  // treat fields as separated by single blanks.
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Spaced(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

// The registry line of the key the registry kind writes, and its id.
size_t DamageKeyLine(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].size() > 8 && lines[i].compare(lines[i].size() - 8, 8, " =Damage") == 0) return i;
  return 0;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Contents whose trailer vouches for them but that do not hold together, store by store.
struct ContentDamage {
  const char* kind;
  const char* name;
  // Matched with find against the debug output, so it can be a prefix of the full message.
  const char* reason;  // what the report says is wrong
  std::function<std::string(const std::string& contents)> apply;
};

std::vector<ContentDamage> ContentDamages() {
  // Wraps an edit that receives the lines and the index of the Damage key line.
  auto registryKey = [](const std::function<void(std::vector<std::string> & lines, size_t key)>& change) {
    return [change](const std::string& contents) {
      std::vector<std::string> lines = Lines(contents);
      change(lines, DamageKeyLine(lines));
      return Joined(lines);
    };
  };
  // Wraps an edit of the words on the last line.
  auto lastLine = [](const std::function<void(std::vector<std::string> & words)>& change) {
    return [change](const std::string& contents) {
      std::vector<std::string> lines = Lines(contents);
      std::vector<std::string> words = Words(lines.back());
      change(words);
      lines.back() = Spaced(words);
      return Joined(lines);
    };
  };
  return {
      {"registry", "a key that is its own parent", "line 5: key 24 comes before its parent",
       registryKey([](std::vector<std::string>& lines, size_t key) {
         std::vector<std::string> words = Words(lines[key]);
         // The registry key line reads as K, id, parent, one more field, then =name. Here the
         // parent field takes the key's own id.
         words[2] = words[1];
         lines[key] = Spaced(words);
       })},
      {"registry", "two keys that are each other's parent", "line 3: key 16 comes before its parent",
       registryKey([](std::vector<std::string>& lines, size_t key) {
         std::vector<std::string> damage = Words(lines[key]);
         for (std::string& line : lines) {
           std::vector<std::string> words = Words(line);
           // The key whose id is Damage's parent gets Damage's id as its own parent, so the two
           // keys form a cycle.
           if (words.size() > 2 && words[0] == "K" && words[1] == damage[2]) {
             words[2] = damage[1];
             line = Spaced(words);
           }
         }
       })},
      {"registry", "a key id given twice", "line 16: key 24 given twice",
       registryKey([](std::vector<std::string>& lines, size_t key) {
         std::vector<std::string> words = Words(lines[key]);
         // Appends a second line with Damage's id but another name.
         words[4] = "=Other";
         lines.push_back(Spaced(words));
       })},
      {"registry", "a next key id that a key has", "the next key id is not above key 24",
       registryKey([](std::vector<std::string>& lines, size_t key) {
         std::vector<std::string> head = Words(lines[0]);
         // The header's fifth word is the next key id. Setting it to Damage's own id means it is
         // no longer above every key.
         head[4] = Words(lines[key])[1];
         lines[0] = Spaced(head);
       })},
      {"registry", "a next key id of HKEY_LOCAL_MACHINE", "the next key id is not above key ",
       registryKey([](std::vector<std::string>& lines, size_t) {
         std::vector<std::string> head = Words(lines[0]);
         // Id 1 is at or below every key. The reason stops at "key " because only that prefix has
         // to match.
         head[4] = "1";
         lines[0] = Spaced(head);
       })},
      {"registry", "a value of a key that does not exist", "a value of key 999999, which does not exist",
       registryKey([](std::vector<std::string>& lines, size_t) { lines.push_back("V 999999 4 =Orphan 01000000"); })},
      {"registry", "two subkeys of one name", "has two subkeys named DAMAGE",
       registryKey([](std::vector<std::string>& lines, size_t key) {
         std::vector<std::string> words = Words(lines[key]);
         // A new id 999999 under Damage's parent, with a name that differs from Damage only in
         // case.
         words[1] = "999999";
         words[4] = "=DAMAGE";
         lines.push_back(Spaced(words));
         std::vector<std::string> head = Words(lines[0]);
         // The next key id is raised to 1000000, above 999999, so that check passes and the
         // duplicate name is what gets reported.
         head[4] = "1000000";
         lines[0] = Spaced(head);
       })},
      {"routes", "an address out of range", "not an IPv4 address: 300.1.0.0",
       lastLine([](std::vector<std::string>& words) { words[0] = "300.1.0.0"; })},
      {"routes", "a metric out of range", "not a number in range: 99999999999999",
       lastLine([](std::vector<std::string>& words) { words.back() = "99999999999999"; })},
      {"routes", "a route cut short", "a field is missing",
       lastLine([](std::vector<std::string>& words) { words.pop_back(); })},
      {"sessions", "a session given twice", "session 1 given twice",
       [](const std::string& contents) { return contents + Lines(contents).back() + "\n"; }},
      {"firewall", "a broken escape", "a broken %XXXX escape: Rule%00G0",
       [](const std::string& contents) { return Replaced(contents, "%0020", "%00G0"); }},
      {"firewall", "a field that no rule has", "a field of no known key: colour",
       [](const std::string& contents) { return Replaced(contents, "\tdirection=", "\tcolour=red\tdirection="); }},
      {"network adapters", "a broken escape", "a broken %XXXX escape: Wired%zz",
       [](const std::string& contents) { return Replaced(contents, "%0020", "%zz"); }},
      {"devices", "a delay that is not a number", "field installDelay is not a number in range: ms",
       [](const std::string& contents) { return Replaced(contents, "installDelay=", "installDelay=ms"); }},
      {"open files", "a line with a field too many", "more fields than the line holds: 7",
       lastLine([](std::vector<std::string>& words) { words.push_back("7"); })},
      {"processes", "an image that is not a text field",
       "not a text field: C:", [](const std::string& contents) { return Replaced(contents, " =C:", " C:"); }},
      {"cursor", "a mask shorter than the cursor", "cursor bitmaps that are not of the cursor's size",
       [](const std::string& contents) { return Replaced(contents, "\tmask=", "\tmask=00"); }},
      {"displays", "a monitor given twice", "a monitor given twice",
       [](const std::string& contents) { return contents + Lines(contents).back() + "\n"; }},
      {"displays", "a frame that names another folder", "a frame that is not a file name",
       [](const std::string& contents) { return Replaced(contents, "\tframe=", "\tframe=..%002F..%002Fvictim"); }},
      {"windows version", "a negative build", "field build is not a number in range: -2000",
       [](const std::string& contents) { return Replaced(contents, "build=2000", "build=-2000"); }},
  };
}

using test_support::TempMachine;

class StoreDamageTest : public ::testing::Test {
 protected:
  // Reads the whole file in binary mode; a missing file gives an empty string.
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  static void Put(const std::string& path, const std::string& bytes) {
    // Truncates the file and writes raw bytes, bypassing StateFile's framing.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The Windows error of a store call that fails.
  static uint32_t FailureOf(const std::function<void()>& call) {
    // Returns the Windows code of a StoreError, or 0 when the call does not throw. Any other
    // exception propagates.
    try {
      call();
    } catch (const machine::StoreError& failure) {
      return failure.Code();
    }
    return 0;
  }
};

TEST_F(StoreDamageTest, ADamagedStoreGoesOnFromItsPreviousGenerationReportedOnce) {
  for (const StoreKind& kind : Kinds()) {
    for (const Damage& damage : Damages()) {
      SCOPED_TRACE(std::string(kind.name) + ", " + damage.name);
      // Each pairing of kind and damage runs on its own machine, so earlier damage cannot leak
      // into a later case.
      TempMachine fresh;  // a machine of its own for every case
      SleeperEnd ending;
      const std::string directory = fresh.Directory();
      kind.write(directory, 1);
      const std::string first = kind.read(directory);
      kind.write(directory, 2);
      // Generations 1 and 2 must read differently, or a fall back to generation 1 could not be
      // seen.
      ASSERT_NE(first, kind.read(directory));
      std::string path = directory + "/" + kind.file;
      Put(path, damage.apply(Bytes(path)));

      EXPECT_EQ(first, kind.read(directory));
      EXPECT_EQ(first, kind.read(directory));
      const std::string report = "store file " + path + " is damaged; going on from its previous generation";
      const std::string output = fresh->DebugOutput();
      EXPECT_NE(std::string::npos, output.find(report)) << output;
      EXPECT_EQ(output.find(report), output.rfind(report)) << "reported more than once";

      // The next change starts from that generation and makes the file whole again.
      kind.write(directory, 3);
      const std::string third = kind.read(directory);
      EXPECT_NE(first, third);
      // Load would throw on a file that is still damaged.
      EXPECT_NO_THROW(machine::StateFile::Load(path));
    }
  }
}

TEST_F(StoreDamageTest, WithoutAGoodGenerationTheStoreRefusesRatherThanStartingAfresh) {
  for (const StoreKind& kind : Kinds()) {
    for (const Damage& damage : Damages()) {
      SCOPED_TRACE(std::string(kind.name) + ", " + damage.name);
      TempMachine fresh;
      SleeperEnd ending;
      const std::string directory = fresh.Directory();
      kind.write(directory, 1);
      const std::string path = directory + "/" + kind.file;
      // Some changes are two writes: only the damaged file is left.
      std::filesystem::remove(machine::StateFile::PreviousPath(path));
      Put(path, damage.apply(Bytes(path)));
      const std::string damaged = Bytes(path);

      // The registry's damage is a bad database, that of every other store a corrupt file.
      const uint32_t expected = std::string(kind.name) == "registry" ? 1009u : 1392u;
      EXPECT_EQ(expected, FailureOf([&] { kind.read(directory); }));
      EXPECT_EQ(expected, FailureOf([&] { kind.write(directory, 2); }));
      // A refused write must leave the damaged bytes in place.
      EXPECT_EQ(damaged, Bytes(path)) << "the damaged file was replaced";
      const std::string report = "store file " + path + " is damaged and has no good previous generation";
      const std::string output = fresh->DebugOutput();
      EXPECT_NE(std::string::npos, output.find(report)) << output;
      // find equal to rfind means the report appears exactly once in the output.
      EXPECT_EQ(output.find(report), output.rfind(report)) << "reported more than once";
    }
  }
}

TEST_F(StoreDamageTest, ContentsThatDoNotHoldTogetherAreDamageThoughTheTrailerVouchesForThem) {
  const std::vector<StoreKind> kinds = Kinds();
  for (const ContentDamage& damage : ContentDamages()) {
    SCOPED_TRACE(std::string(damage.kind) + ", " + damage.name);
    // Assumes every damage.kind names an entry of Kinds(); no end check follows.
    const StoreKind& kind = *std::find_if(kinds.begin(), kinds.end(),
                                          [&](const StoreKind& k) { return std::string(k.name) == damage.kind; });
    for (bool previous : {true, false}) {
      SCOPED_TRACE(previous ? "with a previous generation" : "without one");
      TempMachine fresh;
      SleeperEnd ending;
      const std::string directory = fresh.Directory();
      const std::string path = directory + "/" + kind.file;
      kind.write(directory, 1);
      const std::string first = kind.read(directory);
      if (previous) {
        kind.write(directory, 2);
      } else {
        std::filesystem::remove(machine::StateFile::PreviousPath(path));
      }
      const std::string contents = machine::StateFile::Load(path);
      // Load gives the contents without the trailer. After the edit, Framed adds a trailer that
      // matches the damaged contents, so only the content checks can reject them.
      const std::string damaged = machine::StateFile::Framed(damage.apply(contents));
      // Fails the case when an edit changed nothing, for example a Replaced that did not find its
      // target.
      ASSERT_NE(machine::StateFile::Framed(contents), damaged);
      Put(path, damaged);

      const std::string report = "store file " + path + " is damaged; going on from its previous generation " +
                                 machine::StateFile::PreviousPath(path) + " (";
      const std::string refusal = "store file " + path +
                                  " is damaged and has no good previous generation; the "
                                  "store refuses every change (";
      if (previous) {
        EXPECT_EQ(first, kind.read(directory));
        EXPECT_NE(std::string::npos, fresh->DebugOutput().find(report)) << fresh->DebugOutput();
        EXPECT_NE(std::string::npos, fresh->DebugOutput().find(damage.reason)) << fresh->DebugOutput();
        continue;
      }
      // Without that generation the store refuses, as it does a torn file.
      const uint32_t expected = std::string(kind.name) == "registry" ? 1009u : 1392u;
      EXPECT_EQ(expected, FailureOf([&] { kind.read(directory); }));
      // Any generation number works here; the write is expected to be refused before it takes
      // effect.
      EXPECT_EQ(expected, FailureOf([&] { kind.write(directory, 4); }));
      EXPECT_EQ(damaged, Bytes(path)) << "the damaged file was replaced";
      EXPECT_NE(std::string::npos, fresh->DebugOutput().find(refusal)) << fresh->DebugOutput();
      EXPECT_NE(std::string::npos, fresh->DebugOutput().find(damage.reason)) << fresh->DebugOutput();
    }
  }
}

TEST_F(StoreDamageTest, EveryWriteKeepsThePreviousGoodGenerationAndLeavesNoTemporaryFile) {
  TempMachine machine;
  const std::string path = machine.Directory() + "/sample";
  machine::StateFile store(path);
  store.Write("one\n");
  store.Write("two\n");
  // After two writes the current file holds "two" and the previous file holds "one".
  EXPECT_EQ("two\n", store.Read());
  EXPECT_EQ("one\n", machine::StateFile::Load(machine::StateFile::PreviousPath(path)));
  // A file whose trailer does not vouch for it is not taken, even when it parses.
  std::string bytes = Bytes(path);
  // Changes the first byte of the contents, so the trailer no longer matches them.
  bytes[0] = 'T';
  Put(path, bytes);
  EXPECT_EQ("one\n", store.Read());
  // The damaged file is replaced, and the good previous generation stays.
  store.Write("three\n");
  EXPECT_EQ("three\n", store.Read());
  // The damaged current file is not moved into the previous slot, so "one" stays there after the
  // next write.
  EXPECT_EQ("one\n", machine::StateFile::Load(machine::StateFile::PreviousPath(path)));
  for (const auto& entry : std::filesystem::directory_iterator(machine.Directory()))
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".new.")) << entry.path();
}

// The machine directory on a tmpfs of its own that the test fills.
class StoreFullDiskTest : public StoreDamageTest {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so pattern then holds the created path.
    char pattern[] = "/tmp/halvetor-fulldisk-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    directory_ = pattern;
    // A 256 KiB tmpfs mounted on that directory; without root it cannot be mounted and every test
    // of this fixture is skipped.
    disk_ = std::make_unique<test_support::SmallDisk>(directory_, 256 * 1024);
    if (!disk_->Mounted()) GTEST_SKIP() << "a tmpfs of its own needs root";
    const char* previous = std::getenv(machine::MachineDirectory::kEnvironmentVariable);
    // The earlier value of the variable is saved so TearDown can restore it.
    if (previous) previous_ = previous;
    ::setenv(machine::MachineDirectory::kEnvironmentVariable, directory_.c_str(), 1);
    machine::MachineDirectory::Prepare(directory_);
  }
  void TearDown() override {
    // Ends the sleeper while the directory still exists, then restores the environment and
    // unmounts before removing the directory.
    EndSleeper();
    if (previous_.empty()) {
      ::unsetenv(machine::MachineDirectory::kEnvironmentVariable);
    } else {
      ::setenv(machine::MachineDirectory::kEnvironmentVariable, previous_.c_str(), 1);
    }
    disk_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  // Temporary files a failed write left behind.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    // Searches recursively, since some stores keep their file in a subdirectory such as registry/.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory_))
      if (entry.path().filename().string().find(".new.") != std::string::npos) found.push_back(entry.path());
    return found;
  }

  std::string directory_;
  std::string previous_;
  std::unique_ptr<test_support::SmallDisk> disk_;
};

TEST_F(StoreFullDiskTest, AWriteThatDoesNotFitChangesNothingAndSaysTheDiskIsFull) {
  // All kinds share one machine here, each writing in turn.
  for (const StoreKind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    kind.write(directory_, 1);
    const std::string first = kind.read(directory_);
    disk_->Fill();
    // 112 is the full-disk error, and read still returns generation 1, so the failed write changed
    // nothing.
    EXPECT_EQ(112u, FailureOf([&] { kind.write(directory_, 2); }));
    EXPECT_EQ(first, kind.read(directory_));
    // The message is only built when the check fails, so front() is only called on a list that is
    // not empty.
    EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
    disk_->Empty();
    kind.write(directory_, 2);
    // Once the disk has room again, the same write succeeds.
    EXPECT_NE(first, kind.read(directory_));
  }
}

TEST_F(StoreFullDiskTest, TheWindowsApiAnswersErrorDiskFull) {
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Full", 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
  MIB_IPFORWARDROW row = {};
  // Room for the row count and eight rows. GetIpForwardTable answers NO_ERROR only when the table
  // fits, so the machine may hold at most eight routes.
  ULONG size = sizeof(DWORD) + 8 * sizeof(MIB_IPFORWARDROW);
  std::vector<char> table(size);
  auto* rows = reinterpret_cast<PMIB_IPFORWARDTABLE>(table.data());
  ASSERT_EQ(static_cast<DWORD>(NO_ERROR), GetIpForwardTable(rows, &size, FALSE));
  row = rows->table[0];
  row.dwForwardProto = MIB_IPPROTO_NETMGMT;
  // A copy of the first route with a changed protocol and metric, passed to SetIpForwardEntry
  // below.
  row.dwForwardMetric1 = 77;
  disk_->Fill();
  const DWORD value = 5;
  EXPECT_EQ(ERROR_DISK_FULL, RegSetValueExW(key, L"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                            sizeof value));
  EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), SetIpForwardEntry(&row));
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(L"C:\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  // CreateFileW signals failure only through the handle, so the disk-full code is read from
  // GetLastError.
  EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), GetLastError());
  disk_->Empty();
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                          sizeof value));
  // After Empty, the same registry and route calls succeed.
  EXPECT_EQ(static_cast<DWORD>(NO_ERROR), SetIpForwardEntry(&row));
  RegCloseKey(key);
}

}  // namespace
