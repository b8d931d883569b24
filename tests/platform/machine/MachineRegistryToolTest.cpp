// The registry tool prints a key of the test's machine, or every value of a name below one.
#include <machine/Registry.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "TempMachine.h"

namespace {

// Fixture that runs the built machine-registry tool from HALVETOR_BIN_DIR through a shell, once
// per call, and collects what it prints for the checks of each test.
class MachineRegistryToolTest : public test_support::MachineTest {
 protected:
  // The tool's standard output and exit status.
  static std::pair<std::string, int> Run(const std::string& arguments) {
    // The 2>&1 folds standard error into the captured text, so error messages show up in the
    // output too. The arguments reach the shell as written, which is why the callers wrap
    // backslashed registry paths in single quotes.
    std::string command = std::string(HALVETOR_BIN_DIR) + "/machine-registry " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    std::array<char, 256> chunk;
    while (size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) output.append(chunk.data(), n);
    int status = ::pclose(pipe);
    // pclose gives a wait status rather than an exit code. A tool that did not exit normally, for
    // example one killed by a signal, becomes -1, which no expectation below accepts.
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }
};

TEST_F(MachineRegistryToolTest, PrintsAKeyAndFindsValuesBelowOne) {
  // These keys are written through the library on the test's machine directory, and the tool then
  // reads them back in a separate process.
  machine::Registry registry(machine_.Directory());
  const std::string ranges = "HKLM\\SOFTWARE\\Ostrane\\Brisolt\\VCAM101";
  registry.SetDword(ranges, "DataRangesCount", 2);
  machine::RegistryValue blob;
  blob.name = "DataRanges";
  blob.type = machine::kRegBinary;
  // 592 bytes of 0xAB; the line checked below starts its hex dump with "abab", and find lets the
  // rest of the dump follow.
  blob.data.assign(592, 0xAB);
  registry.Set(ranges, blob);
  registry.SetString("HKLM\\SYSTEM\\Classes\\dev1\\#\\Device Parameters", "FriendlyName", "Studio Cam");

  // With only a key, the tool lists that key's values one per line as name, type and value.
  auto key = Run("'" + ranges + "'");
  EXPECT_EQ(0, key.second);
  EXPECT_NE(std::string::npos, key.first.find("DataRangesCount REG_DWORD 2\n"));
  EXPECT_NE(std::string::npos, key.first.find("DataRanges REG_BINARY 592 bytes: abab"));

  // A key and a value name search below the key. The lowercase "friendlyname" still matches, and
  // the output shows the stored spelling: the key path, then each match indented by two spaces,
  // with strings in quotes.
  auto found = Run("'HKLM\\SYSTEM' friendlyname");
  EXPECT_EQ(0, found.second);
  EXPECT_EQ("HKLM\\SYSTEM\\Classes\\dev1\\#\\Device Parameters\n  FriendlyName REG_SZ \"Studio Cam\"\n",
            found.first);

  // Exit status 1 means the key is missing or the search found nothing; the only FriendlyName
  // written lies under SYSTEM, not SOFTWARE.
  EXPECT_EQ(1, Run("'HKLM\\SOFTWARE\\Missing'").second);
  EXPECT_EQ(1, Run("'HKLM\\SOFTWARE' FriendlyName").second);
}

}  // namespace
