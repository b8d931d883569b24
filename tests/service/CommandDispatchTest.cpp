// The dispatcher: the eight command names, compared exactly, and what it answers for others.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "QvWin32Service.h"
#include "TempMachine.h"
#include "WmiAdapterManager.h"

namespace {

class CommandDispatchTest : public test_support::MachineTest {
 protected:
  void SetUp() override { CreateAdapterManager(); }
  void TearDown() override { ReleaseAdapterManager(); }
  QvWin32Service service_;
};

TEST_F(CommandDispatchTest, OnlyTheEightNamesAreHandled) {
  struct Case {
    const char* name;
    bool handled;
  };
  // Without arguments every command answers at once; the soft access point requests are
  // completed when no service thread takes them.
  const Case cases[] = {
      {"QV_HS_CMD_Routing_SetMetricByGateway", true},
      {"QV_HS_CMD_Set_Network_Adapter", true},
      {"QV_HS_CMD_Enable_SoftAP", true},
      {"QV_HS_CMD_Disable_SoftAP", true},
      {"TestUVC", true},
      {"UVCActivateDevice", true},
      {"UVCActivateMic", true},
      {"UVCActivateSpk", true},
      {"QV_HS_CMD_Disable_SoftAp", false},
      {"QV_HS_CMD_Disable_SoftAP ", false},
      {"testuvc", false},
      {"UVCActivate", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvDictionary args;
    QvDictionary results;
    EXPECT_EQ(c.handled, service_.HandleCommand(c.name, args, results));
    if (!c.handled) {
      EXPECT_TRUE(results.empty());
    }
  }
}

}  // namespace
