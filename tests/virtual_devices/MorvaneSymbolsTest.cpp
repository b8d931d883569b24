// The library's dynamic symbol table holds its 22 exports and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Runs nm on the library and collects the name of each defined dynamic symbol. If the pipe cannot
// be opened, the set comes back empty, and the comparison in the test then fails.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::string command = "nm -D --defined-only '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  std::set<std::string> names;
  if (!pipe) return names;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    if (name.empty()) name = type;  // a line without an address
    names.insert(name);
  }
  // A non-zero exit status from nm fails the test even when some names were read, and the command
  // is printed with the failure.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return names;
}

TEST(MorvaneSymbolsTest, ExportsExactlyTheLibraryFunctions) {
  std::set<std::string> expected = {
      "Init", "Free", "RemoveAllMorvanes", "GetNumDevices", "GetDevicePath", "GetVCamFriendlyName",
      "SetupVideoFormat", "SetupAudioFormatRange", "SetupAudioChannelRange", "ActivateDevice", "DeactivateDevice",
      "GetImageFormat", "GetMicFormat", "GetSpkFormat", "PushImage", "PushAudio", "PullAudio", "GetMediaStartTime",
      "AddVAdapter", "RemVAdapter", "AddVMon", "RemVMon"};
  // Comparing whole sets fails on a missing export and also on any extra one. No helper symbol may
  // show up in the dynamic table.
  EXPECT_EQ(DefinedDynamicSymbols(std::string(HALVETOR_BIN_DIR) + "/Morvane.dll"), expected);
}

}  // namespace
