// Writes of a store that end part-way, and what they leave: the next write removes every
// temporary a killed writer left, the store holds the old or the new contents, and the
// previous generation is kept as a name of its own whatever the writer left of it.
#include <machine/Registry.h>
#include <machine/StateFile.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "TempMachine.h"

namespace {

constexpr int kEndedAtStep = 77;
const char* g_endAt = "";
const char* g_failAt = "";
int g_failWith = 0;

int EndAtStep(const char* step) {
  if (std::strcmp(step, g_endAt) == 0) ::_exit(kEndedAtStep);
  return 0;
}

int FailAtStep(const char* step) { return std::strcmp(step, g_failAt) == 0 ? g_failWith : 0; }

// The registry of a machine of its own, which the cases write generations of one value to.
class StoreWriteTest : public test_support::MachineTest {
 protected:
  std::string Folder() const { return machine_.Directory() + "/registry"; }
  std::string DataPath() const { return Folder() + "/registry.dat"; }
  void Write(uint32_t generation) const { registry_.SetDword(kKey, "Generation", generation); }
  uint32_t Generation() const { return registry_.GetDword(kKey, "Generation").value_or(0); }

  // A write of generation in a child process that ends at step.
  void WriteEndingAt(const char* step, uint32_t generation) const {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_endAt = step;
      machine::StateFile::SetStepHook(EndAtStep);
      Write(generation);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(kEndedAtStep, WEXITSTATUS(status)) << "the write never reached " << step;
  }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) names.insert(entry.path().filename());
    return names;
  }

  static nlink_t Links(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_nlink : 0;
  }

  // The generation a registry file holds, read from its own lines: the value's first byte.
  static uint32_t GenerationIn(const std::string& path) {
    const std::string contents = machine::StateFile::Load(path);
    const size_t at = contents.find("=Generation ");
    return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(contents.substr(at + 12, 2), nullptr, 16));
  }

  static constexpr const char* kKey = "HKLM\\SOFTWARE\\Writes";
  machine::Registry registry_{machine_.Directory()};
};

TEST_F(StoreWriteTest, AWriterEndedAtAnyStepLeavesOldOrNewContentsAndTheNextWriteLeavesNothing) {
  struct Case {
    const char* step;
    uint32_t holds;  // the generation the store holds after the writer ended
  };
  const Case cases[] = {{"written", 1}, {"linked", 1}, {"kept", 1}, {"renamed", 2}};
  const std::string previous = machine::StateFile::PreviousPath(DataPath());
  uint32_t generation = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Write(++generation);
    const uint32_t old = generation;
    WriteEndingAt(c.step, ++generation);
    EXPECT_EQ(c.holds == 1 ? old : generation, Generation());

    Write(++generation);
    EXPECT_EQ((std::set<std::string>{"registry.dat", "registry.dat.1", "registry.lock"}), Names());
    EXPECT_EQ(generation, Generation());
    EXPECT_EQ(c.holds == 1 ? old : generation - 1, GenerationIn(previous));
    EXPECT_EQ(1u, Links(DataPath()));
    EXPECT_EQ(1u, Links(previous));
  }
}

TEST_F(StoreWriteTest, AStepThatFailsIsReportedWithItsWindowsError) {
  struct Case {
    const char* step;
    int number;
    uint32_t error;
    bool inPlace;  // the new contents were renamed in before the step failed
  };
  const Case cases[] = {
      {"written", ENOSPC, 112, false},
      {"linked", EIO, 29, false},
      {"kept", EROFS, 19, false},
      {"synced", EIO, 29, true},
  };
  uint32_t generation = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Write(++generation);
    const uint32_t old = generation;
    g_failAt = c.step;
    g_failWith = c.number;
    machine::StateFile::SetStepHook(FailAtStep);
    uint32_t error = 0;
    try {
      Write(++generation);
    } catch (const machine::StoreError& failure) {
      error = failure.Code();
    }
    machine::StateFile::SetStepHook(nullptr);
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(c.inPlace ? generation : old, Generation());
    Write(++generation);
    EXPECT_EQ((std::set<std::string>{"registry.dat", "registry.dat.1", "registry.lock"}), Names());
  }
}

TEST_F(StoreWriteTest, TheNextWriteRemovesWhatWritersLeftAndNothingElse) {
  Write(1);
  const std::string victim = machine_.Directory() + "/victim";
  std::ofstream(victim) << "kept";
  struct Case {
    const char* name;
    bool left;  // by a writer of this store
  };
  const Case cases[] = {
      {"registry.dat.new", true},
      {"registry.dat.1.new", true},
      {"registry.dat.new.123.4", true},
      {"registry.dat.1.new.55.6", true},
      {"registry.dat.damaged.new.7.8", true},
      {"registry.dat.new.x", false},
      {"registry.dat.1.new.9", false},
      {"registry.datnew", false},
      {"other.dat.new", false},
  };
  for (const Case& c : cases) std::filesystem::create_symlink(victim, Folder() + "/" + c.name);
  Write(2);
  for (const Case& c : cases) EXPECT_EQ(!c.left, std::filesystem::is_symlink(Folder() + "/" + c.name)) << c.name;
  EXPECT_EQ(2u, Generation());
  std::ifstream in(victim);
  EXPECT_EQ("kept", std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST_F(StoreWriteTest, AGenerationKeepsTheModeOfTheStore) {
  Write(1);
  for (mode_t mode : {0600, 0640, 0664}) {
    SCOPED_TRACE(mode);
    std::filesystem::permissions(DataPath(), static_cast<std::filesystem::perms>(mode));
    Write(2);
    struct stat info;
    ASSERT_EQ(0, ::stat(DataPath().c_str(), &info));
    EXPECT_EQ(mode, info.st_mode & 07777);
  }
}

}  // namespace
