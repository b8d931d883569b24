#pragma once
// Runs a tool as a user's shell runs it, its output kept for the test.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tools_test {

inline std::string Quoted(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct ShellRun {
  int status = -1;  // the exit status, or -1
  int signal = 0;   // the signal that ended it
  std::string out;
  std::string err;
};

// command: a shell command line (begun with exec, a signal that ends the tool is seen here); its input comes from the file input, its output through files
// named after scratch.
inline ShellRun RunShell(std::string command, const std::string& input, const std::string& scratch) {
  const std::string out = scratch + ".out", err = scratch + ".err";
  command += " <" + Quoted(input) + " >" + Quoted(out) + " 2>" + Quoted(err);
  ShellRun run;
  int status = std::system(command.c_str());
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = ReadAll(out);
  run.err = ReadAll(err);
  return run;
}

}  // namespace tools_test
