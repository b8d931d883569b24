#pragma once
// What the end-to-end tests share: command frames, a blocking client on the command port,
// runs of the service program from a console, and a service installed on the test's machine.
#include <machine/ServiceStatus.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TempMachine.h"

namespace e2e {

constexpr char kServiceName[] = "HalvetorService";
constexpr uint16_t kCommandPort = 6621;
// Linux keeps the low byte of an exit code: 1066 arrives as 42.
constexpr int kSwitchExitStatus = 1066 & 0xFF;
constexpr char kServiceLog[] = "c:\\HelperService.log";

// A built program of this build.
std::string BinaryPath(const std::string& name);

// A frame: type, the second field, the body length (all 16-bit big-endian), then the body.
std::string Frame(uint16_t type, const std::string& body, uint16_t second = 0);
// A request body; arguments are Argument elements as text.
std::string Request(const std::string& name, const std::string& arguments = "",
                    bool replyWanted = true);
std::string Argument(const std::string& name, const std::string& type, const std::string& value);
// A reply body as the service writes it; returns are Return elements as text.
std::string Reply(const std::string& name, const std::string& returns = "");
std::string Return(const std::string& name, const std::string& type, const std::string& value);

// A blocking TCP client on 127.0.0.1.
class Client {
 public:
  explicit Client(uint16_t port = kCommandPort);
  // With the receive buffer set before the connect (a client that hardly takes a reply).
  Client(uint16_t port, int receiveBuffer);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(const std::string& bytes);
  // Ends this side's sending (the peer reads the end of the stream); receiving goes on.
  void ShutdownSend();
  // Everything until the peer closes, or what came before timeoutMs passed without data.
  std::string ReceiveUntilClosed(int timeoutMs = 30000);
  // True when the peer closed within timeoutMs.
  bool closed() const { return closed_; }
  // Waits until the service side has read everything sent so far: it then serves this
  // connection.
  bool WaitUntilRead(int timeoutMs = 20000) const;

 private:
  int fd_;
  bool closed_;
};

// One request on a connection of its own: what the service sent back before it closed.
std::string Exchange(const std::string& frame);

// Whether a connection to the port is accepted.
bool Accepts(uint16_t port);

// A run of HalvetorService.exe from a console of the test's machine, in a folder of its own.
struct ProgramRun {
  int exitStatus = -1;
  std::string log;  // "HalvetorService.log" of the run
  std::string output;
};
ProgramRun RunProgram(const std::string& workFolder, const std::vector<std::string>& arguments,
                      const std::string& executable = BinaryPath("HalvetorService.exe"));

// Text that the file holds, empty when it does not exist.
std::string ReadFile(const std::string& path);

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

  const test_support::TempMachine& machine() const { return machine_; }

 private:
  const test_support::TempMachine& machine_;
};

// The Z: path of the built service program, in quotation marks.
std::string QuotedServicePath();

}  // namespace e2e
