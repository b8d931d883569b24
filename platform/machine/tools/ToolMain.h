#pragma once
// The entry of the machine's command-line tools: a machine that cannot be used (its directory a
// file, read-only, full, or a store damaged) ends the run with one line naming the path and the
// cause, and exit status 1, rather than an abort.
#include <cstdio>
#include <exception>
#include <string>

namespace machine_tools {

template <class Run>
int RunTool(const char* name, Run run) {
  try {
    return run();
  } catch (const std::exception& failure) {
    std::string what = failure.what();
    // The machine's own messages begin with its name; the tool's takes its place.
    const std::string prefix = "machine: ";
    if (what.compare(0, prefix.size(), prefix) == 0) what.erase(0, prefix.size());
    std::fprintf(stderr, "%s: %s\n", name, what.c_str());
    return 1;
  }
}

}  // namespace machine_tools
