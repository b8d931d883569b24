// The machine console, run as a user runs it: its output and exit codes for the main
// commands and for refusals, which change nothing.
#include <machine/Firewall.h>
#include <machine/Machine.h>
#include <machine/PathMap.h>
#include <machine/Registry.h>
#include <machine/RouteTable.h>
#include <machine/ServiceManager.h>
#include <machine/WindowsVersion.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ShellRun.h"
#include "TempMachine.h"

namespace {

using tools_test::Has;
using tools_test::Quoted;
using tools_test::ReadAll;
using ConsoleRun = tools_test::ShellRun;

// Each test starts from the fresh machine that MachineTest provides. The machine tool runs as its
// own process through the shell and finds this machine through the environment TempMachine sets
// for child processes. Its changes can then be checked through machine_.
class MachineConsoleTest : public test_support::MachineTest {
 protected:
  // Every argument is quoted, so spaces and backslashes, as in "name=Test rule" or registry paths,
  // reach the tool intact. The input is written to console.in in the machine directory even when
  // empty, and that file is handed to RunShell.
  ConsoleRun Console(const std::vector<std::string>& args, const std::string& input = "") {
    std::string command = Quoted(std::string(HALVETOR_BIN_DIR) + "/machine");
    for (const std::string& arg : args) command += " " + Quoted(arg);
    std::string in = machine_.Directory() + "/console.in";
    std::ofstream(in) << input;
    return tools_test::RunShell(command, in, machine_.Directory() + "/console");
  }
};

TEST_F(MachineConsoleTest, RoutesAreAddedChangedAndDeleted) {
  ConsoleRun added = Console({"route", "add", "10.0.0.0", "mask", "255.0.0.0", "192.168.1.1", "metric", "30"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, " OK!\n");
  machine::Route route = machine_->Routes().back();
  EXPECT_EQ(machine::Ipv4Text(route.destination), "10.0.0.0");
  EXPECT_EQ(route.interfaceIndex, 11u) << "the interface whose network holds the gateway";
  EXPECT_EQ(route.metric1, 30u);

  // Has matches whole lines of the print, so the column widths of the route table are part of what
  // is checked.
  ConsoleRun printed = Console({"route", "print"});
  EXPECT_TRUE(Has(printed.out, "         10.0.0.0        255.0.0.0      192.168.1.1   192.168.1.100     30\n"))
      << printed.out;
  EXPECT_TRUE(Has(printed.out, "      192.168.1.0    255.255.255.0          On-link   192.168.1.100    281\n"));

  EXPECT_EQ(Console({"route", "change", "10.0.0.0", "mask", "255.0.0.0", "192.168.1.1", "metric", "7"}).status, 0);
  EXPECT_EQ(machine_->Routes().back().metric1, 7u);
  EXPECT_EQ(Console({"route", "delete", "10.0.0.0"}).status, 0);
  EXPECT_EQ(machine_->Routes().size(), 3u);
}

TEST_F(MachineConsoleTest, RefusedRouteCommandsChangeNothing) {
  std::vector<machine::Route> before = machine_->Routes();
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"route", "add", "10.0.0.0", "mask", "255.0.0.0", "10.9.9.9"}, "The route addition failed: The parameter is incorrect."},
      {{"route", "add", "0.0.0.0", "mask", "0.0.0.0", "192.168.1.1", "if", "11"}, "The route addition failed: The object already exists."},
      {{"route", "add", "10.0.0.1", "mask", "255.0.0.0", "192.168.1.1"}, "Route: bad argument"},
      {{"route", "add", "10.0.0.0", "mask", "255.0.0.0", "192.168.1.1", "metric", "0"}, "Route: bad argument"},
      {{"route", "delete", "10.1.2.3"}, "The route deletion failed: Element not found."},
      {{"route", "change", "10.1.0.0", "mask", "255.255.0.0", "192.168.1.1"}, "The route change failed: Element not found."},
      {{"route"}, "ROUTE PRINT"},
  };
  for (const Case& c : cases) {
    ConsoleRun run = Console(c.args);
    EXPECT_NE(run.status, 0) << c.args.back();
    EXPECT_TRUE(Has(run.err, c.error)) << run.err;
  }
  EXPECT_EQ(machine_->Routes().size(), before.size());
}

// Each console reads and writes the table under one lock: two at work at once lose nothing.
TEST_F(MachineConsoleTest, TwoConsolesAddingAndChangingRoutesLoseNone) {
  // Two background subshells each add and then change kEach routes, 10.1.i.0 and 10.2.i.0, so two
  // tools run at once throughout. The script's status comes from its final wait, so the counts
  // below are what catch a lost add or change. All 60 destinations must end at metric 40, and the
  // table must hold 3 + 60 routes.
  const int kEach = 30;
  std::string machineTool = Quoted(std::string(HALVETOR_BIN_DIR) + "/machine");
  std::string script;
  for (int shell = 1; shell <= 2; ++shell) {
    script += "(i=1; while [ $i -le " + std::to_string(kEach) + " ]; do " + machineTool + " route add 10." +
              std::to_string(shell) + ".$i.0 mask 255.255.255.0 192.168.1.1 metric 30 >/dev/null && " + machineTool +
              " route change 10." + std::to_string(shell) +
              ".$i.0 mask 255.255.255.0 192.168.1.1 metric 40 >/dev/null || echo lost $i; i=$((i+1)); done) & ";
  }
  script += "wait";
  ASSERT_EQ(0, std::system(("bash -c " + Quoted(script)).c_str()));
  size_t changed = 0;
  for (const machine::Route& route : machine_->Routes())
    if (route.metric1 == 40 && machine::Ipv4Text(route.destination).rfind("10.", 0) == 0) ++changed;
  EXPECT_EQ(changed, 2u * kEach);
  EXPECT_EQ(machine_->Routes().size(), 3u + 2u * kEach);
}

// A damaged table is named on the console's error output and never replaced with the defaults.
TEST_F(MachineConsoleTest, ADamagedRouteTableIsNamedAndChangesAreRefused) {
  // The add makes sure the store exists with more than the defaults. Removing routes.1 leaves no
  // previous generation to fall back on. With the store cut to half its bytes, every command must
  // fail naming the file. The file must still hold exactly that half afterwards, so nothing
  // rewrote it.
  ASSERT_EQ(Console({"route", "add", "10.0.0.0", "mask", "255.0.0.0", "192.168.1.1"}).status, 0);
  const std::string path = machine_.Directory() + "/routes";
  std::filesystem::remove(path + ".1");
  std::string bytes = ReadAll(path);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"route", "print"},
        std::vector<std::string>{"route", "add", "10.9.0.0", "mask", "255.255.0.0", "192.168.1.1"},
        std::vector<std::string>{"route", "delete", "10.0.0.0"}}) {
    ConsoleRun run = Console(args);
    EXPECT_NE(run.status, 0) << args[1];
    EXPECT_TRUE(Has(run.err, "store file " + path + " is damaged")) << run.err;
  }
  EXPECT_EQ(ReadAll(path), bytes.substr(0, bytes.size() / 2));
  // With a previous generation the console goes on from it, saying so.
  std::ofstream(path + ".1", std::ios::binary) << bytes;
  ConsoleRun printed = Console({"route", "print"});
  EXPECT_EQ(printed.status, 0);
  EXPECT_TRUE(Has(printed.out, "10.0.0.0")) << printed.out;
  EXPECT_TRUE(Has(printed.err, "going on from its previous generation")) << printed.err;
}

// Every case writes the same value V with /f, each replacing the last, so the final check sees the
// REG_EXPAND_SZ case. The query uses a lower-case path that the output echoes, so key lookup
// ignores case. REG_DWORD 12 and 0x1F come back as lower-case hex, 0xc and 0x1f, while REG_BINARY
// 00ff10 comes back upper-case.
TEST_F(MachineConsoleTest, RegistryValuesOfEachTypeRoundTrip) {
  struct Case {
    const char* type;
    const char* data;
    const char* shown;
  } cases[] = {
      {"REG_SZ", "hello world", "REG_SZ    hello world"},
      {"REG_DWORD", "0x1F", "REG_DWORD    0x1f"},
      {"REG_DWORD", "12", "REG_DWORD    0xc"},
      {"REG_BINARY", "00ff10", "REG_BINARY    00FF10"},
      {"REG_MULTI_SZ", "one\\0two", "REG_MULTI_SZ    one\\0two"},
      {"REG_EXPAND_SZ", "%SystemRoot%\\x", "REG_EXPAND_SZ    %SystemRoot%\\x"},
  };
  for (const Case& c : cases) {
    ConsoleRun added = Console({"reg", "add", "HKLM\\SOFTWARE\\Test", "/v", "V", "/t", c.type, "/d", c.data, "/f"});
    EXPECT_EQ(added.status, 0) << c.type << " " << added.err;
    EXPECT_EQ(added.out, "The operation completed successfully.\n");
    ConsoleRun query = Console({"reg", "query", "hklm\\software\\test", "/v", "V"});
    EXPECT_EQ(query.status, 0);
    EXPECT_EQ(query.out, std::string("\nHKEY_LOCAL_MACHINE\\software\\test\n    V    ") + c.shown + "\n\n") << c.type;
  }
  // Stored as a program reads it: text as UTF-16 with its terminator.
  EXPECT_EQ(machine::Registry(machine_.Directory()).GetString("HKLM\\SOFTWARE\\Test", "V"), "%SystemRoot%\\x");
}

// Count sits on the subkey Leaf and Name on Tree itself. A plain query lists Tree's values and
// then names each subkey on a line of its own, without its values. With /s and /v, the query
// searches below the key and finds the one Count in Leaf.
TEST_F(MachineConsoleTest, RegistryQueryBelowAKeyAndDeletion) {
  Console({"reg", "add", "HKLM\\SOFTWARE\\Tree\\Leaf", "/v", "Count", "/t", "REG_DWORD", "/d", "3", "/f"});
  Console({"reg", "add", "HKLM\\SOFTWARE\\Tree", "/v", "Name", "/d", "top", "/f"});
  ConsoleRun plain = Console({"reg", "query", "HKLM\\SOFTWARE\\Tree"});
  EXPECT_EQ(plain.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Tree\n    Name    REG_SZ    top\n\n"
                       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tree\\Leaf\n\n");
  ConsoleRun deep = Console({"reg", "query", "HKLM\\SOFTWARE\\Tree", "/v", "Count", "/s"});
  EXPECT_TRUE(Has(deep.out, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tree\\Leaf\n    Count    REG_DWORD    0x3\n"));
  EXPECT_TRUE(Has(deep.out, "End of search: 1 match(es) found."));

  // Without /f the console asks; "no" keeps the key.
  ConsoleRun asked = Console({"reg", "delete", "HKLM\\SOFTWARE\\Tree"}, "no\n");
  // The prompt goes to standard output, and the "no" read from console.in leaves the whole tree,
  // Leaf included.
  EXPECT_TRUE(Has(asked.out, "Permanently delete the registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Tree (Yes/No)?"));
  EXPECT_TRUE(machine::Registry(machine_.Directory()).KeyExists("HKLM\\SOFTWARE\\Tree\\Leaf"));
  // With /v, only the value Name is deleted and the key stays. The last delete with /f removes
  // Tree together with its subkey.
  EXPECT_EQ(Console({"reg", "delete", "HKLM\\SOFTWARE\\Tree", "/v", "Name", "/f"}).status, 0);
  EXPECT_FALSE(machine::Registry(machine_.Directory()).Get("HKLM\\SOFTWARE\\Tree", "Name"));
  EXPECT_EQ(Console({"reg", "delete", "HKLM\\SOFTWARE\\Tree", "/f"}).status, 0);
  EXPECT_FALSE(machine::Registry(machine_.Directory()).KeyExists("HKLM\\SOFTWARE\\Tree"));
}

// The root HKXX, the type REG_WORD, a REG_DWORD that is no number and binary data with the non-hex
// g are each refused with exit status 1. The last check shows that no refused add left the key New
// behind.
TEST_F(MachineConsoleTest, RefusedRegistryCommands) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"reg", "query", "HKLM\\SOFTWARE\\Missing"}, "ERROR: The system was unable to find the specified registry key or value."},
      {{"reg", "query", "HKLM\\SOFTWARE", "/v", "Missing"}, "ERROR: The system was unable to find the specified registry key or value."},
      {{"reg", "query", "HKXX\\SOFTWARE"}, "ERROR: The system was unable to find the specified registry key or value."},
      {{"reg", "add", "HKLM\\SOFTWARE\\New", "/v", "x", "/t", "REG_WORD", "/d", "1", "/f"}, "ERROR: Invalid syntax."},
      {{"reg", "add", "HKLM\\SOFTWARE\\New", "/v", "x", "/t", "REG_DWORD", "/d", "abc", "/f"}, "ERROR: Invalid syntax."},
      {{"reg", "add", "HKLM\\SOFTWARE\\New", "/v", "x", "/t", "REG_BINARY", "/d", "0g", "/f"}, "ERROR: Invalid syntax."},
      {{"reg", "delete", "HKLM\\SOFTWARE\\Missing", "/f"}, "ERROR: The system was unable to find the specified registry key or value."},
      {{"reg", "frobnicate"}, "ERROR: Invalid syntax."},
  };
  for (const Case& c : cases) {
    ConsoleRun run = Console(c.args);
    EXPECT_EQ(run.status, 1) << c.args[1];
    EXPECT_TRUE(Has(run.err, c.error)) << run.err;
  }
  EXPECT_FALSE(machine::Registry(machine_.Directory()).KeyExists("HKLM\\SOFTWARE\\New"));
}

// The console exits with the Win32 error code, of which a process exit status keeps only the low 8
// bits: 1060 gives 36, 1056 gives 32 and 1062 gives 38. The service is installed straight through
// ServiceManager, with its binary path put into the machine's Z: form by PathMap::ToZ and quoted.
TEST_F(MachineConsoleTest, ServicesThroughTheControlManager) {
  ConsoleRun missing = Console({"sc", "query", "TestService"});
  EXPECT_EQ(missing.status, 1060 & 0xFF);
  EXPECT_EQ(missing.err, "[SC] EnumQueryServicesStatus:OpenService FAILED 1060:\n\n"
                         "The specified service does not exist as an installed service.\n\n");
  machine::ServiceConfig config;
  config.name = "TestService";
  config.binaryPath = "\"" + machine::PathMap::ToZ(std::string(HALVETOR_BIN_DIR) + "/TestService.exe") + "\"";
  ASSERT_EQ(machine::ServiceManager(machine_.Directory()).Create(config), 0u);

  ConsoleRun started = Console({"sc", "start", "TestService"});
  EXPECT_EQ(started.status, 0) << started.err;
  ASSERT_TRUE(machine_->WaitForServiceState("TestService", machine::kServiceRunning, 10000));
  // Queried by its lower-case name, the service is still shown as TestService. A plain query
  // leaves out the PID; queryex adds it, and it must match the process id that ServiceManager
  // reports.
  ConsoleRun running = Console({"sc", "query", "testservice"});
  EXPECT_TRUE(Has(running.out, "SERVICE_NAME: TestService\n        TYPE               : 10  WIN32_OWN_PROCESS\n"
                               "        STATE              : 4  RUNNING\n"
                               "                                (STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)\n"))
      << running.out;
  EXPECT_FALSE(Has(running.out, "PID"));
  machine::ServiceStatus status;
  ASSERT_EQ(machine::ServiceManager(machine_.Directory()).Query("TestService", &status), 0u);
  ConsoleRun extended = Console({"sc", "queryex", "TestService"});
  EXPECT_TRUE(Has(extended.out, "        PID                : " + std::to_string(status.processId) + "\n"))
      << extended.out;
  ConsoleRun again = Console({"sc", "start", "TestService"});
  EXPECT_EQ(again.status, 1056 & 0xFF);
  EXPECT_TRUE(Has(again.err, "[SC] StartService FAILED 1056:\n\nAn instance of the service is already running."));
  ConsoleRun config_ = Console({"sc", "qc", "TestService"});
  EXPECT_TRUE(Has(config_.out, "        START_TYPE         : 3   DEMAND_START\n"));

  EXPECT_EQ(Console({"sc", "stop", "TestService"}).status, 0);
  // The stopped state is awaited before the second stop, which must then fail with 1062.
  ASSERT_TRUE(machine_->WaitForServiceState("TestService", machine::kServiceStopped, 10000));
  ConsoleRun stopped = Console({"sc", "stop", "TestService"});
  EXPECT_EQ(stopped.status, 1062 & 0xFF);
  EXPECT_TRUE(Has(stopped.err, "The service has not been started."));
  ConsoleRun deleted = Console({"sc", "delete", "TestService"});
  EXPECT_EQ(deleted.out, "[SC] DeleteService SUCCESS\n");
  EXPECT_EQ(Console({"sc", "query", "TestService"}).status, 1060 & 0xFF);
}

// tasklist names session 2 RDP-Tcp#2, and the header and row checks fix the column layout of both
// listings. A second logoff of session 2 must fail.
TEST_F(MachineConsoleTest, SessionsLogonAndLogoff) {
  ConsoleRun logon = Console({"logon", "alice", "2"});
  EXPECT_EQ(logon.status, 0) << logon.err;
  ConsoleRun sessions = Console({"query", "session"});
  EXPECT_TRUE(Has(sessions.out, " SESSIONNAME       USERNAME                 ID  STATE   TYPE        DEVICE\n"));
  EXPECT_TRUE(Has(sessions.out, "alice                     2  Active")) << sessions.out;
  // The logon started the user's shell; the logoff ends it.
  ConsoleRun tasks = Console({"tasklist"});
  EXPECT_TRUE(Has(tasks.out, "Image Name                     PID Session Name        Session#  User Name\n"));
  EXPECT_TRUE(Has(tasks.out, "explorer.exe")) << tasks.out;
  EXPECT_TRUE(Has(tasks.out, "RDP-Tcp#2                  2  alice\n")) << tasks.out;
  EXPECT_EQ(Console({"logoff", "2"}).status, 0);
  EXPECT_FALSE(Has(Console({"tasklist"}).out, "explorer.exe"));
  EXPECT_NE(Console({"logoff", "2"}).status, 0) << "nobody is logged on there any more";
  EXPECT_NE(Console({"logon", "bob", "0"}).status, 0) << "the services' session";
  EXPECT_NE(Console({"query", "user"}).status, 0);
}

// The rule is shown by its name in a different case, so names match regardless of case. The rule
// with dir=sideways is refused and leaves one rule. Once the rule is deleted, show exits with
// status 1. Turning the public profile off leaves the private profile on, and the state maybe is
// refused.
TEST_F(MachineConsoleTest, FirewallRulesAndProfileStates) {
  ConsoleRun added = Console({"netsh", "advfirewall", "firewall", "add", "rule", "name=Test rule", "dir=in", "action=allow",
                       "program=C:\\Apps\\app.exe"});
  EXPECT_EQ(added.status, 0) << added.err;
  ASSERT_EQ(machine::ReadFirewall().rules.size(), 1u);
  EXPECT_EQ(machine::ReadFirewall().rules[0].applicationName, L"C:\\Apps\\app.exe");
  ConsoleRun shown = Console({"netsh", "advfirewall", "firewall", "show", "rule", "name=test rule"});
  EXPECT_TRUE(Has(shown.out, "Rule Name:                            Test rule\n")) << shown.out;
  EXPECT_TRUE(Has(shown.out, "Action:                               Allow\n"));
  EXPECT_NE(Console({"netsh", "advfirewall", "firewall", "add", "rule", "name=Bad", "dir=sideways", "action=allow"}).status, 0);
  EXPECT_EQ(machine::ReadFirewall().rules.size(), 1u);
  ConsoleRun deleted = Console({"netsh", "advfirewall", "firewall", "delete", "rule", "name=Test rule"});
  EXPECT_EQ(deleted.out, "\nDeleted 1 rule(s).\nOk.\n\n");
  ConsoleRun none = Console({"netsh", "advfirewall", "firewall", "show", "rule", "name=Test rule"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(Has(none.err, "No rules match the specified criteria."));

  EXPECT_EQ(Console({"netsh", "advfirewall", "set", "publicprofile", "state", "off"}).status, 0);
  machine::FirewallState state = machine::ReadFirewall();
  EXPECT_FALSE(state.publicEnabled);
  EXPECT_TRUE(state.privateEnabled);
  ConsoleRun profiles = Console({"netsh", "advfirewall", "show", "allprofiles", "state"});
  EXPECT_TRUE(Has(profiles.out, "Public Profile Settings:\n----------------------------------------------------------------------\n"
                                "State                                 OFF\n"));
  EXPECT_NE(Console({"netsh", "advfirewall", "set", "publicprofile", "state", "maybe"}).status, 0);
}

// A fresh machine reports 10.0.19045. Setting 6.1.7601 with server stores product type 3, which
// systeminfo names Windows Server 2008 R2 along with the service pack. The refused "ver set six"
// leaves major at 6.
TEST_F(MachineConsoleTest, VersionIsShownAndSet) {
  EXPECT_EQ(Console({"ver"}).out, "\nMicrosoft Windows [Version 10.0.19045]\n");
  EXPECT_EQ(Console({"ver", "set", "6.1.7601", "server", "Service Pack 1"}).status, 0);
  machine::WindowsVersion version = machine::ReadWindowsVersion();
  EXPECT_EQ(version.major, 6u);
  EXPECT_EQ(version.build, 7601u);
  EXPECT_EQ(version.productType, 3);
  ConsoleRun info = Console({"systeminfo"});
  EXPECT_TRUE(Has(info.out, "OS Name:                   Microsoft Windows Server 2008 R2\n")) << info.out;
  EXPECT_TRUE(Has(info.out, "OS Version:                6.1.7601 Service Pack 1 Build 7601\n"));
  EXPECT_NE(Console({"ver", "set", "six"}).status, 0);
  EXPECT_EQ(machine::ReadWindowsVersion().major, 6u);
}

// A file written under DriveC is read back by its C: path. Status 2 marks a usage error, for an
// unknown command or no command at all, with the usage on standard error. --help prints the same
// usage to standard output, with status 0 and nothing on standard error.
TEST_F(MachineConsoleTest, FilesByTheirWindowsPathAndUnknownCommands) {
  std::ofstream(machine_.DriveC() + "/HelperService.log") << "a line\n";
  ConsoleRun typed = Console({"type", "C:\\HelperService.log"});
  EXPECT_EQ(typed.out, "a line\n");
  ConsoleRun missing = Console({"type", "C:\\missing.log"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "The system cannot find the file specified.\n");
  ConsoleRun unknown = Console({"format", "C:"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(Has(unknown.err, "usage: machine COMMAND"));
  EXPECT_EQ(Console({}).status, 2);
  ConsoleRun help = Console({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Has(help.out, "usage: machine COMMAND")) << help.out;
  EXPECT_TRUE(Has(help.out, "sc queryex [NAME]"));
  EXPECT_EQ(help.err, "");
}

}  // namespace
