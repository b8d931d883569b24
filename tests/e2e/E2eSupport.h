#pragma once
// What the end-to-end tests share: command frames, a blocking client on the command port,
// runs of the service program from a console, and a service installed on the test's machine.
#include <machine/ServiceStatus.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ChannelClient.h"
#include "TempMachine.h"

namespace e2e {

constexpr char kServiceName[] = "HalvetorService";
// Linux keeps the low byte of an exit code: 1066 arrives as 42.
constexpr int kSwitchExitStatus = 1066 & 0xFF;
constexpr char kServiceLog[] = "c:\\HelperService.log";

// A built program of this build.
std::string BinaryPath(const std::string& name);

// A run of HalvetorService.exe from a console of the test's machine, in a folder of its own.
struct ProgramRun {
  int exitStatus = -1;
  std::string log;  // "HalvetorService.log" of the run
  std::string output;
};
ProgramRun RunProgram(const std::string& workFolder, const std::vector<std::string>& arguments,
                      const std::string& executable = BinaryPath("HalvetorService.exe"));

// The service on a test's machine, installed through the control manager.
class ServiceHarness {
 public:
  explicit ServiceHarness(const test_support::TempMachine& machine);

  // Registers the service, quoted as the installation does. By default the program is a
  // copy of the built one in a folder of the machine, kProgramFolder, with no device library
  // beside it unless a test puts one there.
  void Install(const std::string& binaryPath = "");
  static constexpr char kProgramFolder[] = "C:\\Halvetor";
  // The Linux path of kProgramFolder.
  std::string ProgramFolder() const;
  // Starts it and waits until it serves (or has stopped again).
  void Start();
  // Sends the stop control and waits until the service has stopped.
  void Stop();

  machine::ServiceStatus Status() const;
  std::vector<machine::ServiceReport> Reports() const;
  bool WaitForState(uint32_t state, uint32_t timeoutMs = 20000) const;

  // "c:\HelperService.log" of the machine.
  std::string Log() const;
  // Waits until the log holds the text.
  bool WaitForLog(const std::string& text, int timeoutMs = 20000) const;
  // Lines of the log that contain the text.
  std::vector<std::string> LogLines(const std::string& text) const;
  // Waits until at least count lines contain the text.
  bool WaitForLogLines(const std::string& text, size_t count, int timeoutMs = 20000) const;
  // The stamps of the lines that contain the text, in milliseconds.
  std::vector<int64_t> LogTimes(const std::string& text) const;

  const test_support::TempMachine& machine() const { return machine_; }

 private:
  const test_support::TempMachine& machine_;
};

// The Z: path of the built service program, in quotation marks.
std::string QuotedServicePath();

}  // namespace e2e
