// Command lines split and joined by the Windows rules.
#include <machine/CommandLine.h>

#include <gtest/gtest.h>

namespace {

using machine::CommandLine;
using Args = std::vector<std::string>;

TEST(CommandLineTest, SplitsByTheWindowsRules) {
  struct Case {
    const char* line;
    Args args;
  } cases[] = {
      {"\"C:\\Program Files\\a.exe\" -i", {"C:\\Program Files\\a.exe", "-i"}},
      {"C:\\a\\b.exe  x\ty", {"C:\\a\\b.exe", "x", "y"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},     // 3 backslashes and a quote: one backslash, a quote
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},  // 2 backslashes and a quote: one backslash, quoting
      {"p a\\b", {"p", "a\\b"}},            // backslashes before anything else stay
      {"p \"a\"\"b\"", {"p", "a\"b"}},
      {"p \"\"", {"p", ""}},
      {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},  // no escapes in the program name
  };
  for (const Case& test : cases) EXPECT_EQ(CommandLine::Split(test.line), test.args) << test.line;
}

TEST(CommandLineTest, JoinedArgumentsSplitBackUnchanged) {
  Args args = {"C:\\Program Files\\a.exe", "", "plain", "with blank", "quote\"inside", "trail\\", "x\\\"y"};
  EXPECT_EQ(CommandLine::Split(CommandLine::Join(args)), args);
}

}  // namespace
