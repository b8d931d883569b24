// The adapter command with a hostile "Count" (2,147,483,647 with two ids given) against the
// same request with "Count" 2, in alternating blocks (the medians are compared, so that load of
// the machine spreads over both): the time per request should not depend on the count, and the
// process's resident memory should not grow over many such requests.
//
// Runs the command handler in this process over a machine directory of its own.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "QvWin32Service.h"
#include "WmiAdapterManager.h"

#include "ProcessStats.h"

namespace {

const int kBlocks = 10;
const int kRequests = 30;  // per block
const double kTargetRatio = 2.0;  // hostile time per request at most twice the plain one
const long kMemoryGrowthLimitKiB = 1024;


// The adapter manager prints every adapter path it visits; the report alone goes out.
class QuietOutput {
 public:
  QuietOutput() : saved_(::dup(1)) {
    std::fflush(stdout);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietOutput() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Seconds per request; the adapters are switched off and on in turn.
double TimeRequests(QvWin32Service& service, int32_t count) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRequests; ++i) {
    QvDictionary args = {{"Count", QvObj(count)}, {"DeviceID0", QvObj(7)}, {"DeviceID1", QvObj(12)},
                         {"Enabled", QvObj(i % 2)}};
    QvDictionary results;
    service.HandleCommand("QV_HS_CMD_Set_Network_Adapter", args, results);
    if (results["ErrorCode"].ToInt32() != 1) throw std::runtime_error("the adapters were not switched");
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRequests;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  char pattern[] = "/tmp/adapter-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 2;
  ::setenv("HALVETOR_MACHINE", pattern, 1);
  int status = 1;
  try {
    double plain = 0, hostile = 0;
    long growth = 0;
    {
      QuietOutput quiet;
      QvWin32Service service;
      CreateAdapterManager();
      TimeRequests(service, 2);  // warm up
      std::vector<double> plainBlocks, hostileBlocks;
      long before = bench::AnonymousResidentKiB();
      for (int block = 0; block < kBlocks; ++block) {
        plainBlocks.push_back(TimeRequests(service, 2));
        hostileBlocks.push_back(TimeRequests(service, INT_MAX));
      }
      growth = bench::AnonymousResidentKiB() - before;
      plain = Median(plainBlocks);
      hostile = Median(hostileBlocks);
      ReleaseAdapterManager();
    }

    double ratio = hostile / plain;
    bool timeMet = ratio <= kTargetRatio;
    bool memoryMet = growth <= kMemoryGrowthLimitKiB;
    std::printf("Count 2:          %10.1f us per request\n", plain * 1e6);
    std::printf("Count 2147483647: %10.1f us per request\n", hostile * 1e6);
    std::printf("ratio:            %10.3f (target <= %.3f) %s\n", ratio, kTargetRatio, timeMet ? "met" : "MISSED");
    std::printf("memory growth:    %10ld KiB over %d requests (target <= %ld KiB) %s\n", growth, 2 * kBlocks * kRequests,
                kMemoryGrowthLimitKiB, memoryMet ? "met" : "MISSED");
    status = timeMet && memoryMet ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "adapter_command_bench: %s\n", e.what());
    status = 2;
  }
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return status;
}
