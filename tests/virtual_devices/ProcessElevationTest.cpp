// The library's question whether its own process runs elevated.
#include <machine/Elevation.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "TempMachine.h"
#include "virtual_devices/ProcessElevation.h"

namespace {

class ProcessElevationTest : public test_support::MachineTest {
 protected:
  // Removes the override after each test so that a value set below does not reach later tests in
  // the same process.
  void TearDown() override { ::unsetenv(machine::kElevatedVariable); }
};

TEST_F(ProcessElevationTest, AnswersFromTheProcessToken) {
  // With the variable unset, elevation is expected. Setting it to "0" or "1" then decides the
  // answer.
  EXPECT_TRUE(IsProcessElevated());
  ::setenv(machine::kElevatedVariable, "0", 1);
  EXPECT_FALSE(IsProcessElevated());
  ::setenv(machine::kElevatedVariable, "1", 1);
  EXPECT_TRUE(IsProcessElevated());
}

}  // namespace
