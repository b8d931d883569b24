#pragma once
// A fresh simulated machine for one test: its own directory, named in HALVETOR_MACHINE for
// this process and every process it starts, removed again (with every service process still
// running in it) when the object goes.
#include <machine/Machine.h>
#include <machine/MachineDirectory.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace test_support {

class TempMachine {
 public:
  TempMachine();
  ~TempMachine();
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  const std::string& Directory() const { return machine_.Directory(); }
  // The Linux directory behind C:.
  std::string DriveC() const { return machine_.DriveC(); }
  // The control API of this machine.
  const machine::Machine& Machine() const { return machine_; }
  const machine::Machine* operator->() const { return &machine_; }

 private:
  static std::string MakeDirectory();

  std::optional<std::string> previous_;
  machine::Machine machine_;
};

// A test fixture with a machine of its own.
class MachineTest : public ::testing::Test {
 protected:
  TempMachine machine_;
};

}  // namespace test_support
