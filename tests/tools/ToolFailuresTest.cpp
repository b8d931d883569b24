// The machine's command-line tools on a machine directory that cannot be used: a file, a
// read-only disk, a full disk, a damaged store. Each fails with a non-zero exit and a line that
// names the directory and the cause; none aborts and none prints what a success prints.
#include <machine/MachineDirectory.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ShellRun.h"
#include "SmallDisk.h"

namespace {

enum class Kind { kFile, kReadOnly, kFull, kDamaged };

const char* Name(Kind kind) {
  switch (kind) {
    case Kind::kFile: return "a file";
    case Kind::kReadOnly: return "read-only";
    case Kind::kFull: return "a full disk";
    case Kind::kDamaged: return "a damaged store";
  }
  return "";
}

// What a tool says of each kind, in its own words or the system's.
std::vector<std::string> Causes(Kind kind) {
  switch (kind) {
    case Kind::kFile: return {"Not a directory", "The data is invalid."};
    case Kind::kReadOnly: return {"Read-only file system", "The system cannot write to the specified device."};
    case Kind::kFull: return {"No space left on device", "There is not enough space on the disk."};
    case Kind::kDamaged: return {"is damaged", "The configuration registry database is corrupt.",
                                 "The file or directory is corrupted and unreadable."};
  }
  return {};
}

struct Tool {
  std::vector<std::string> args;  // the program in the build's bin folder, then its arguments
  const char* store;              // the store it uses, damaged for Kind::kDamaged
  bool writes;                    // a full disk stops only what writes
};

const Tool kTools[] = {
    {{"machine_displays", "list"}, "displays.txt", false},
    {{"machine_displays", "pointer", "1", "5", "5"}, "displays.txt", true},
    {{"machine_cursor", "show"}, "cursor.txt", false},
    {{"machine_cursor", "move", "1", "2"}, "cursor.txt", true},
    {{"DeviceClient.exe", "video"}, "devices", false},
    {{"DeviceClient.exe", "endpoints"}, "devices", false},
    {{"DeviceClient.exe", "plug", "VBUS\\VCAM", "101"}, "devices", true},
    {{"machine", "reg", "query", "HKLM\\SOFTWARE"}, "registry/registry.dat", false},
    {{"machine", "reg", "add", "HKLM\\SOFTWARE\\T", "/v", "A", "/d", "b", "/f"}, "registry/registry.dat", true},
    {{"machine", "sc", "query", "HalvetorService"}, "registry/registry.dat", false},
    {{"machine", "sc", "query"}, "registry/registry.dat", false},
};

using tools_test::Has;
using tools_test::Quoted;
using tools_test::ShellRun;

class ToolFailuresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("tool-failures-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
    output_ = (root_ / "output").string();
    std::filesystem::create_directories(output_);
  }
  void TearDown() override {
    disk_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // A machine directory of the kind, read by every tool before it became unusable; empty when
  // this process may not mount a disk of its own.
  std::string Unusable(Kind kind) {
    const std::string directory = (root_ / ("machine-" + std::to_string(static_cast<int>(kind)))).string();
    if (kind == Kind::kFile) {
      std::ofstream(directory) << "not a machine\n";
      return directory;
    }
    std::filesystem::create_directories(directory);
    if (kind != Kind::kDamaged) {
      disk_ = std::make_unique<test_support::SmallDisk>(directory, 1024 * 1024);
      if (!disk_->Mounted()) return "";
    }
    for (const Tool& tool : kTools)
      if (!tool.writes) RunTool(directory, tool.args);
    if (kind == Kind::kReadOnly && !disk_->MakeReadOnly()) return "";
    if (kind == Kind::kFull) disk_->Fill();
    if (kind == Kind::kDamaged) {
      for (const Tool& tool : kTools) {
        const std::string store = directory + "/" + tool.store;
        std::filesystem::remove(store + ".1");
        std::ofstream(store, std::ios::binary | std::ios::trunc) << "damaged\n";
      }
    }
    return directory;
  }

  ShellRun RunTool(const std::string& directory, const std::vector<std::string>& args) {
    std::string command = "exec env " + std::string(machine::MachineDirectory::kEnvironmentVariable) + "=" +
                          Quoted(directory) + " " + Quoted(std::string(HALVETOR_BIN_DIR) + "/" + args[0]);
    for (size_t i = 1; i < args.size(); ++i) command += " " + Quoted(args[i]);
    return tools_test::RunShell(command, "/dev/null", output_ + "/tool");
  }

  void ExpectEachToolFails(Kind kind) {
    const std::string directory = Unusable(kind);
    if (directory.empty()) GTEST_SKIP() << "a disk of its own needs root";
    for (const Tool& tool : kTools) {
      if (kind == Kind::kFull && !tool.writes) continue;
      std::string shown;
      for (const std::string& arg : tool.args) shown += arg + " ";
      SCOPED_TRACE(shown + "on " + Name(kind));
      ShellRun run = RunTool(directory, tool.args);
      EXPECT_NE(run.status, 0) << run.out;
      EXPECT_EQ(run.signal, 0) << run.err;
      EXPECT_FALSE(Has(run.err, "terminate called")) << run.err;
      EXPECT_FALSE(Has(run.err, "Unknown error")) << run.err;
      EXPECT_FALSE(Has(run.out, "completed successfully")) << run.out;
      EXPECT_TRUE(Has(run.err, directory)) << run.err;
      // The bus driver's interface list fails with a configuration code that keeps no reason,
      // so the client can only say the driver is not there.
      bool causeHidden = (kind == Kind::kFile || kind == Kind::kReadOnly) && tool.args[1] == "plug";
      bool causeSaid = causeHidden;
      for (const std::string& cause : Causes(kind)) causeSaid = causeSaid || Has(run.err, cause);
      EXPECT_TRUE(causeSaid) << run.err;
    }
  }

  std::filesystem::path root_;
  std::string output_;
  std::unique_ptr<test_support::SmallDisk> disk_;
};

TEST_F(ToolFailuresTest, AMachineDirectoryThatIsAFile) { ExpectEachToolFails(Kind::kFile); }
TEST_F(ToolFailuresTest, AReadOnlyMachineDirectory) { ExpectEachToolFails(Kind::kReadOnly); }
TEST_F(ToolFailuresTest, AFullDisk) { ExpectEachToolFails(Kind::kFull); }
TEST_F(ToolFailuresTest, ADamagedStore) { ExpectEachToolFails(Kind::kDamaged); }

}  // namespace
