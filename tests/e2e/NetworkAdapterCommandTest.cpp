// "QV_HS_CMD_Set_Network_Adapter" on the running service: adapters of the machine switched
// through WMI, as a client sees it.
#include <machine/NetworkAdapters.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"
#include "TempMachine.h"

namespace {

using e2e::Argument;
using e2e::Exchange;
using e2e::Frame;
using e2e::Reply;
using e2e::Request;
using e2e::Return;

// Command name used both in each request and in the expected reply, so a reply naming another
// command fails the whole-frame comparison.
const char kCommand[] = "QV_HS_CMD_Set_Network_Adapter";

// Builds the arguments the command reads: Count, then DeviceID0, DeviceID1, and so on, each as
// OT_S32. For example, Ids({98, 99}) gives Count 2, DeviceID0 98 and DeviceID1 99, and Ids({})
// gives Count 0 alone. No Enabled argument is added, so callers append it themselves.
std::string Ids(const std::vector<int>& ids) {
  std::string arguments = Argument("Count", "OT_S32", std::to_string(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) arguments += Argument("DeviceID" + std::to_string(i), "OT_S32", std::to_string(ids[i]));
  return arguments;
}

// The whole expected reply frame, type 4, carrying ErrorCode alone; tests compare it byte for byte
// with what Exchange returns.
std::string ErrorCodeReply(int code) { return Frame(4, Reply(kCommand, Return("ErrorCode", "OT_S32", std::to_string(code)))); }

class NetworkAdapterCommandTest : public test_support::MachineTest {
 protected:
  // Builds a table over the machine's directory on every call instead of keeping one.
  machine::NetworkAdapterTable Table() const { return machine::NetworkAdapterTable(machine_.Directory()); }
  // Find's result is dereferenced unchecked, so only indexes present in the table (7, 12 and 3 in
  // these tests) may be asked for.
  bool Enabled(uint32_t index) const { return Table().Read().Find(index)->netEnabled; }

  // The ASSERT here returns only from this helper, not from the calling test, which then goes on.
  void StartService() {
    service_.Install();
    service_.Start();
    ASSERT_EQ(machine::kServiceRunning, service_.Status().currentState);
  }
  std::string OutputPath() const { return machine_.Directory() + "/services/halvetorservice.output"; }
  // Whether the service printed the text; its output is complete once its process has ended,
  // shortly after it reported the stop.
  bool Printed(const std::string& text) const {
    // Polls up to 200 times, 50 ms apart (about 10 s), re-reading the whole file on each pass.
    for (int i = 0; i < 200; ++i) {
      if (e2e::ReadFile(OutputPath()).find(text) != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Constructed from machine_, a base-class member, which is therefore already initialised.
  e2e::ServiceHarness service_{machine_};
};

TEST_F(NetworkAdapterCommandTest, AdaptersAreSwitchedAsTheRequestSays) {
  // Only the index is set; the "null description" case and the final output check both depend on
  // this adapter.
  machine::NetworkAdapter undescribed;
  undescribed.index = 3;
  Table().Update([&](machine::NetworkAdapterState& state) {
    state.adapters.push_back(undescribed);
    state.Find(12)->disableReturn = 5;  // the adapter's method reports a failure
  });
  StartService();
  // The cases run in order against one service, so adapter state carries over. For example, "the
  // same id twice" leaves 7 off, and "Enabled -1 enables" turns it back on.
  struct Case {
    const char* label;
    std::string arguments;
    int errorCode;
    bool wired, wireless, other;  // afterwards
  } cases[] = {
      {"disable the wired adapter", Ids({7}) + Argument("Enabled", "OT_S32", "0"), 1, false, true, true},
      {"enable it again", Ids({7}) + Argument("Enabled", "OT_S32", "1"), 1, true, true, true},
      {"no ids", Ids({}), 0, true, true, true},
      {"unknown ids", Ids({98, 99}), 0, true, true, true},
      {"the same id twice", Ids({7, 7}), 1, false, true, true},
      {"Enabled -1 enables", Ids({7}) + Argument("Enabled", "OT_S32", "-1"), 1, true, true, true},
      {"null description", Ids({3}), 0, true, true, true},
      {"failure in the return value", Ids({12}), 1, true, true, true},
      {"hostile count", Argument("Count", "OT_S32", std::to_string(INT_MAX)) + Argument("DeviceID0", "OT_S32", "7") +
                            Argument("DeviceID1", "OT_S32", "3"),
       1, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Requests go out as frame type 2 and replies come back as type 4.
    EXPECT_EQ(ErrorCodeReply(c.errorCode), Exchange(Frame(2, Request(kCommand, c.arguments))));
    EXPECT_EQ(Enabled(7), c.wired);
    EXPECT_EQ(Enabled(12), c.wireless);
    EXPECT_EQ(Enabled(3), c.other);
  }
  // An id of the wrong type ends the request without a reply; the service goes on.
  EXPECT_EQ("", Exchange(Frame(2, Request(kCommand, Argument("DeviceID0", "OT_STR", "7")))));
  // The wrong-typed argument is seen only through this log line.
  EXPECT_TRUE(service_.WaitForLog("NUM_EXCEPT"));
  // Still off from the "hostile count" case, so the unanswered request changed nothing.
  EXPECT_FALSE(Enabled(7));
  EXPECT_EQ(ErrorCodeReply(1), Exchange(Frame(2, Request(kCommand, Ids({7}) + Argument("Enabled", "OT_S32", "1")))));
  EXPECT_TRUE(Enabled(7));

  // Stopping first lets the service's process end, after which Printed can see its complete
  // output.
  service_.Stop();
  // Every adapter with a description that the unknown ids made it visit, one path each.
  EXPECT_TRUE(Printed("Win32_NetworkAdapter.DeviceID='7'\nWin32_NetworkAdapter.DeviceID='12'\n"));
  // Adapter 3 has no description and never appears among the printed paths.
  EXPECT_EQ(e2e::ReadFile(OutputPath()).find("DeviceID='3'"), std::string::npos);
}

TEST_F(NetworkAdapterCommandTest, FailedStartUpConnectionIsTriedAgainByTheFirstCommand) {
  Table().Update([](machine::NetworkAdapterState& state) {
    // Makes the connection the service attempts at start-up fail with this code.
    state.failingCalls["IWbemLocator::ConnectServer"] = static_cast<int32_t>(0x80041003);  // WBEM_E_ACCESS_DENIED
  });
  StartService();
  // While WMI refuses, the command answers 0.
  EXPECT_EQ(ErrorCodeReply(0), Exchange(Frame(2, Request(kCommand, Ids({7})))));
  // The refused connection left the adapter as it was.
  EXPECT_TRUE(Enabled(7));
  // With the failure cleared, the next command connects, as its reply of 1 and the disabled
  // adapter show.
  Table().Update([](machine::NetworkAdapterState& state) { state.failingCalls.clear(); });
  EXPECT_EQ(ErrorCodeReply(1), Exchange(Frame(2, Request(kCommand, Ids({7})))));
  EXPECT_FALSE(Enabled(7));
  service_.Stop();
  // The refused code is printed as the signed 32-bit value of 0x80041003, -2147217405, after a
  // "0x" prefix.
  EXPECT_TRUE(Printed("Could not connect. Error code=0x-2147217405\n"));
}

}  // namespace
