// The main of every test binary. Under CI (CI=true) a skipped test fails the run, so that a
// suite cannot go quiet on a machine that lacks what it needs; only a skip whose reason is
// marked as holding on every machine (ExpectedSkip) stays a skip there.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ExpectedSkip.h"

namespace {

bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

bool IsExpected(const testing::TestResult& result) {
  for (int i = 0; i < result.test_property_count(); ++i) {
    if (std::strcmp(result.GetTestProperty(i).key(), test_support::kExpectedSkipProperty) == 0) return true;
  }
  for (int i = 0; i < result.total_part_count(); ++i) {
    const testing::TestPartResult& part = result.GetTestPartResult(i);
    if (part.skipped() && std::string(part.message()).rfind(test_support::kExpectedSkip, 0) == 0) return true;
  }
  return false;
}

// Counts the skips that CI does not accept, naming each; marks the accepted ones for ctest.
int UnacceptedSkips(const testing::UnitTest& unit) {
  int unaccepted = 0;
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& test = *suite.GetTestInfo(t);
      if (!test.should_run() || !test.result()->Skipped()) continue;
      if (IsExpected(*test.result())) {
        std::printf("[ CI SKIP OK ] %s.%s\n", suite.name(), test.name());
      } else {
        std::printf("[  CI FAILED ] %s.%s was skipped; under CI a skip is a failure\n", suite.name(),
                    test.name());
        ++unaccepted;
      }
    }
  }
  return unaccepted;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  if (UnderCi() && UnacceptedSkips(*testing::UnitTest::GetInstance()) > 0) status = 1;
  std::fflush(stdout);
  return status;
}
