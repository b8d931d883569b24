#include "E2eSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <machine/Machine.h>
#include <machine/PathMap.h>
#include <machine/ProcessLauncher.h>
#include <machine/ServiceManager.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {
namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ValueElement(const char* element, const std::string& name, const std::string& type,
                         const std::string& value) {
  return std::string("<") + element + " Name=\"" + Escape(name) + "\" Type=\"" + type +
         "\" Value=\"" + Escape(value) + "\"/>";
}

}  // namespace

std::string BinaryPath(const std::string& name) { return std::string(HALVETOR_BIN_DIR) + "/" + name; }

std::string QuotedServicePath() {
  return "\"" + machine::PathMap::ToZ(BinaryPath("HalvetorService.exe")) + "\"";
}

std::string Frame(uint16_t type, const std::string& body, uint16_t second) {
  std::string frame;
  for (uint16_t field : {type, second, static_cast<uint16_t>(body.size())}) {
    frame += static_cast<char>(field >> 8);
    frame += static_cast<char>(field & 0xFF);
  }
  return frame + body;
}

std::string Request(const std::string& name, const std::string& arguments, bool replyWanted) {
  std::string command = "<Command Name=\"" + Escape(name) + "\"" +
                        (replyWanted ? " Return=\"true\"" : "");
  command += arguments.empty() ? "/>" : ">" + arguments + "</Command>";
  return "<QvMsg version=\"1.0\">" + command + "</QvMsg>";
}

std::string Argument(const std::string& name, const std::string& type, const std::string& value) {
  return ValueElement("Argument", name, type, value);
}

std::string Reply(const std::string& name, const std::string& returns) {
  std::string command = "<Command Name=\"" + Escape(name) + "\"";
  command += returns.empty() ? "/>" : ">" + returns + "</Command>";
  return "<QvMsg version=\"1.0\">" + command + "</QvMsg>";
}

std::string Return(const std::string& name, const std::string& type, const std::string& value) {
  return ValueElement("Return", name, type, value);
}

Client::Client(uint16_t port) : Client(port, 0) {}

Client::Client(uint16_t port, int receiveBuffer)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), closed_(false) {
  if (fd_ >= 0 && receiveBuffer > 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
  }
  sockaddr_in address = Loopback(port);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Client::~Client() {
  if (fd_ >= 0) ::close(fd_);
}

bool Client::Send(const std::string& bytes) {
  size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return fd_ >= 0;
}

void Client::ShutdownSend() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

std::string Client::ReceiveUntilClosed(int timeoutMs) {
  std::string received;
  char buffer[4096];
  while (fd_ >= 0) {
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, timeoutMs) <= 0) break;
    ssize_t got = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (got > 0) {
      received.append(buffer, static_cast<size_t>(got));
      continue;
    }
    // A peer that closes with our unread bytes pending resets the connection.
    if (got == 0 || errno == ECONNRESET) closed_ = true;
    break;
  }
  return received;
}

bool Client::WaitUntilRead(int timeoutMs) const {
  sockaddr_in local = {};
  socklen_t length = sizeof(local);
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  char remote[16];
  std::snprintf(remote, sizeof(remote), ":%04X", ntohs(local.sin_port));
  char server[16];
  std::snprintf(server, sizeof(server), ":%04X ", kCommandPort);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    // The server side's line: local port 6621, remote port ours; rx_queue is what it left unread.
    std::istringstream table(ReadFile("/proc/net/tcp"));
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string slot, localAddress, remoteAddress, state, queues;
      fields >> slot >> localAddress >> remoteAddress >> state >> queues;
      if ((localAddress + " ").find(server) != std::string::npos &&
          remoteAddress.size() >= 5 && remoteAddress.substr(remoteAddress.size() - 5) == remote &&
          queues.size() > 9 && queues.substr(9) == "00000000") {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

std::string Exchange(const std::string& frame) {
  Client client;
  EXPECT_TRUE(client.connected()) << "nothing accepts on port " << kCommandPort;
  client.Send(frame);
  std::string reply = client.ReceiveUntilClosed();
  EXPECT_TRUE(client.closed()) << "the service kept the connection open";
  return reply;
}

bool Accepts(uint16_t port) {
  Client client(port);
  return client.connected();
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

ProgramRun RunProgram(const std::string& workFolder, const std::vector<std::string>& arguments,
                      const std::string& executable) {
  std::filesystem::create_directories(workFolder);
  std::string outputPath = workFolder + "/stdout.txt";
  int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  machine::ProcessLauncher::Spec spec;
  spec.executable = executable;
  spec.arguments.push_back(executable);
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  spec.environment = machine::ProcessLauncher::EnvironmentWith({});
  spec.workingDirectory = workFolder;
  spec.descriptors.push_back({output, 1});
  ProgramRun run;
  pid_t pid = 0;
  int error = machine::ProcessLauncher::Spawn(spec, &pid);
  ::close(output);
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << executable << ": " << error;
    return run;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.log = ReadFile(workFolder + "/HalvetorService.log");
  run.output = ReadFile(outputPath);
  return run;
}

ServiceHarness::ServiceHarness(const test_support::TempMachine& machine) : machine_(machine) {}

std::string ServiceHarness::ProgramFolder() const { return machine_->LinuxPath(kProgramFolder); }

void ServiceHarness::Install(const std::string& binaryPath) {
  machine::ServiceConfig config;
  config.name = kServiceName;
  config.displayName = kServiceName;
  config.serviceType = 0x10;
  config.startType = 2;
  config.binaryPath = binaryPath;
  if (binaryPath.empty()) {
    // Away from the build folder, whose device library would be found beside the program.
    std::string folder = ProgramFolder();
    std::filesystem::create_directories(folder);
    // A second install on the same machine finds the program there already.
    std::string program = folder + "/HalvetorService.exe";
    std::error_code linkError;
    if (!std::filesystem::exists(program)) std::filesystem::create_hard_link(BinaryPath("HalvetorService.exe"), program, linkError);
    if (linkError) std::filesystem::copy_file(BinaryPath("HalvetorService.exe"), program);
    config.binaryPath = std::string("\"") + kProgramFolder + "\\HalvetorService.exe\"";
  }
  ASSERT_EQ(0u, machine::ServiceManager(machine_.Directory()).Create(config));
}

void ServiceHarness::Start() {
  ASSERT_EQ(0u, machine::ServiceManager(machine_.Directory()).Start(kServiceName, {}));
  // The log is written anew by each start before the running report.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    machine::ServiceStatus status = Status();
    if (status.currentState == machine::kServiceStopped) return;
    if (status.currentState == machine::kServiceRunning &&
        Log().find("QvWin32Service before enter run loop!!!") != std::string::npos) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FAIL() << "the service did not come up";
}

void ServiceHarness::Stop() {
  machine::ServiceStatus status;
  ASSERT_EQ(0u, machine::ServiceManager(machine_.Directory())
                    .Control(kServiceName, machine::kControlStop, 0, {},
                             machine::ServiceManager::kProgram, &status));
  ASSERT_TRUE(WaitForState(machine::kServiceStopped));
}

machine::ServiceStatus ServiceHarness::Status() const { return machine_->QueryService(kServiceName); }

std::vector<machine::ServiceReport> ServiceHarness::Reports() const {
  return machine_->ServiceReports(kServiceName);
}

bool ServiceHarness::WaitForState(uint32_t state, uint32_t timeoutMs) const {
  return machine_->WaitForServiceState(kServiceName, state, timeoutMs);
}

std::string ServiceHarness::Log() const { return ReadFile(machine_->LinuxPath(kServiceLog)); }

bool ServiceHarness::WaitForLog(const std::string& text, int timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    if (Log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

std::vector<std::string> ServiceHarness::LogLines(const std::string& text) const {
  std::vector<std::string> lines;
  std::istringstream log(Log());
  for (std::string line; std::getline(log, line);) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

}  // namespace e2e
