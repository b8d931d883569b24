#pragma once

#include <string>

namespace test_support {

// The prefix of a skip that holds on every machine the suite runs on, CI's included.
inline constexpr const char kExpectedSkip[] = "[expected] ";

// A skip reason that CI accepts: GTEST_SKIP() << ExpectedSkip("why this never runs here").
inline std::string ExpectedSkip(const std::string& reason) { return kExpectedSkip + reason; }

// Or the test records this property, with the reason, before it skips.
inline constexpr const char kExpectedSkipProperty[] = "expected_skip";

}  // namespace test_support
