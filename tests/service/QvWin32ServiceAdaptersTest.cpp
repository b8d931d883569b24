// The adapter command "QV_HS_CMD_Set_Network_Adapter": its arguments and its reply.
#include <windows.h>

#include <machine/NetworkAdapters.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "QvWin32Service.h"
#include "TempMachine.h"
#include "WmiAdapterManager.h"
#include "common/NumBaseException.h"

namespace {

// Sends the adapter command to QvWin32Service::HandleCommand with an argument dictionary, then
// checks two things: the single ErrorCode in the reply, and the netEnabled flag of adapters 7 and
// 12 in the machine's adapter table. The fixture creates the adapter manager before each test and
// releases it after. The cases cover Count and DeviceID<n> keys, the default of Enabled, a huge
// Count, and arguments of the wrong type, which throw NumBaseException and leave both the reply
// and the adapters untouched.
const char kCommand[] = "QV_HS_CMD_Set_Network_Adapter";

class AdapterCommandTest : public test_support::MachineTest {
 protected:
  void SetUp() override { CreateAdapterManager(); }
  void TearDown() override { ReleaseAdapterManager(); }

  // Dereferences the result of Find without a check, so index has to be an adapter that is in the
  // table, as 7 and 12 are.
  bool Enabled(uint32_t index) const {
    return machine::NetworkAdapterTable(machine_.Directory()).Read().Find(index)->netEnabled;
  }
  // Sets every adapter, so each case starts from a known state whatever the previous case left.
  void SetEnabled(bool enabled) const {
    machine::NetworkAdapterTable(machine_.Directory()).Update([&](machine::NetworkAdapterState& state) {
      for (machine::NetworkAdapter& adapter : state.adapters) adapter.netEnabled = enabled;
    });
  }
  // The command's ErrorCode.
  int32_t Run(QvDictionary args) {
    QvDictionary results;
    // The command is expected to be handled and to answer with exactly one key.
    EXPECT_TRUE(service_.HandleCommand(kCommand, args, results));
    EXPECT_EQ(results.size(), 1u);
    return results["ErrorCode"].ToInt32();
  }

  QvWin32Service service_;
};

TEST_F(AdapterCommandTest, ArgumentsAndDefaults) {
  struct Case {
    const char* label;
    QvDictionary args;
    bool startEnabled;
    int32_t errorCode;
    bool wired, wireless;  // afterwards
  } cases[] = {
      {"no arguments: only DeviceID0 is read", {}, true, 0, true, true},
      {"DeviceID0 with the default count and Enabled 0", {{"DeviceID0", QvObj(7)}}, true, 1, false, true},
      {"count 0", {{"Count", QvObj(0)}, {"DeviceID0", QvObj(7)}}, true, 0, true, true},
      {"negative count", {{"Count", QvObj(-3)}, {"DeviceID0", QvObj(7)}}, true, 0, true, true},
      {"id beyond the count", {{"DeviceID1", QvObj(7)}}, true, 0, true, true},
      {"absent ids are skipped", {{"Count", QvObj(3)}, {"DeviceID2", QvObj(12)}}, true, 1, true, false},
      {"keys not written as an index", {{"Count", QvObj(3)}, {"DeviceID01", QvObj(7)}, {"DeviceID+1", QvObj(12)}},
       true, 0, true, true},
      {"unsigned and 64-bit ids", {{"Count", QvObj(2u)}, {"DeviceID0", QvObj(7u)}, {"DeviceID1", QvObj(int64_t{12})}},
       true, 1, false, false},
      {"Enabled 1", {{"DeviceID0", QvObj(12)}, {"Enabled", QvObj(1)}}, false, 1, false, true},
      {"Enabled as a flag", {{"DeviceID0", QvObj(7)}, {"Enabled", QvObj(true)}}, false, 1, true, false},
      {"unknown id", {{"DeviceID0", QvObj(99)}}, true, 0, true, true},
  };
  // The ErrorCode reads 1 whenever an adapter was switched and 0 otherwise. Without Count only
  // DeviceID0 is read, which is why DeviceID1 alone gives 0. An absent Enabled switches the
  // adapter off.
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetEnabled(c.startEnabled);
    EXPECT_EQ(Run(c.args), c.errorCode);
    EXPECT_EQ(Enabled(7), c.wired);
    EXPECT_EQ(Enabled(12), c.wireless);
  }
}

TEST_F(AdapterCommandTest, HostileCountCostsNothingBeyondTheIdsGiven) {
  // Three keys go in, and both ids get Enabled's default of 0, turning off 12 and then 7.
  QvDictionary args = {{"Count", QvObj(INT32_MAX)}, {"DeviceID0", QvObj(12)}, {"DeviceID1", QvObj(7)}};
  QvDictionary results;
  ASSERT_TRUE(service_.HandleCommand(kCommand, args, results));
  EXPECT_EQ(results["ErrorCode"].ToInt32(), 1);
  EXPECT_FALSE(Enabled(7));
  EXPECT_FALSE(Enabled(12));
  // No entry was made for an absent id: only "Enabled", whose default was looked up. (The
  // time it takes is measured by bench/adapter_command_bench.)
  EXPECT_EQ(args.size(), 4u);
}

TEST_F(AdapterCommandTest, ArgumentOfTheWrongTypeEndsTheCommandUndone) {
  // Each dictionary has one value of the wrong type, and in the third case it comes after a valid
  // DeviceID0.
  const QvDictionary cases[] = {
      {{"Count", QvObj("2")}, {"DeviceID0", QvObj(7)}},
      {{"DeviceID0", QvObj("7")}},
      {{"Count", QvObj(2)}, {"DeviceID0", QvObj(7)}, {"DeviceID1", QvObj(L"12")}},
      {{"DeviceID0", QvObj(7)}, {"Enabled", QvObj("1")}},
  };
  for (const QvDictionary& c : cases) {
    // Copied because HandleCommand takes a modifiable dictionary.
    QvDictionary args = c;
    QvDictionary results;
    EXPECT_THROW(service_.HandleCommand(kCommand, args, results), NumBaseException);
    EXPECT_TRUE(results.empty());
    // Adapter 7 stays enabled even when its id was valid and read first, so every argument is read
    // before any adapter is switched.
    EXPECT_TRUE(Enabled(7));
    EXPECT_TRUE(Enabled(12));
  }
}

}  // namespace
