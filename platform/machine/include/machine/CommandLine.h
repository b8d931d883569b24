#pragma once
// Windows command lines: splitting into arguments by the rules of CommandLineToArgvW and
// the C run time, and building one from arguments.
#include <string>
#include <vector>

namespace machine {

class CommandLine {
 public:
  // The program name ends at the first blank, or at the closing quotation mark when it
  // starts with one; the other arguments follow the backslash and quotation mark rules.
  static std::vector<std::string> Split(const std::string& commandLine);
  // An argument quoted so that Split gives it back unchanged.
  static std::string Quote(const std::string& argument);
  static std::string Join(const std::vector<std::string>& arguments);
};

}  // namespace machine
