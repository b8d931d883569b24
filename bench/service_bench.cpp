// The command channel's rate: "TestUVC" requests, one connection each as the mirroring
// application sends them, to the running service and to a minimal blocking server in this
// program that gives the same reply. Also the service's resident memory after the first
// request and after 10,000.
//
// Runs on a machine directory of its own; the service is installed and started with "-ir"
// and removed with "-xu" at the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const int kRequests = 10000;
const uint16_t kServicePort = 6621;
const double kTargetRatio = 2.0 / 3.0;
const long kMemoryGrowthLimitKiB = 1024;
const char kTestUvc[] = "<QvMsg version=\"1.0\"><Command Name=\"TestUVC\" Return=\"true\"/></QvMsg>";

std::string Frame(uint16_t type, const std::string& body) {
  std::string frame(6, '\0');
  frame[0] = static_cast<char>(type >> 8);
  frame[1] = static_cast<char>(type & 0xFF);
  frame[4] = static_cast<char>(body.size() >> 8);
  frame[5] = static_cast<char>(body.size() & 0xFF);
  return frame + body;
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool ReadExactly(int fd, char* data, size_t size) {
  while (size > 0) {
    ssize_t got = recv(fd, data, size, 0);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// One request on a connection of its own; the reply is read until the server closes.
std::string Exchange(uint16_t port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(port);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  SendAll(fd, request.data(), request.size());
  std::string reply;
  char buffer[4096];
  for (ssize_t got; (got = recv(fd, buffer, sizeof(buffer), 0)) > 0;) {
    reply.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return reply;
}

// Accepts one connection at a time, reads one frame and answers with the fixed reply.
class MinimalServer {
 public:
  explicit MinimalServer(std::string reply) : reply_(std::move(reply)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address = Loopback(0);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener_, 20) != 0) {
      throw std::runtime_error("minimal server cannot listen");
    }
    socklen_t length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~MinimalServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  void Serve() {
    while (!stopping_) {
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      char header[6];
      if (ReadExactly(fd, header, sizeof(header))) {
        size_t length = (static_cast<unsigned char>(header[4]) << 8) |
                        static_cast<unsigned char>(header[5]);
        std::vector<char> body(length);
        if (ReadExactly(fd, body.data(), length)) SendAll(fd, reply_.data(), reply_.size());
      }
      close(fd);
    }
  }

  std::string reply_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Seconds taken by count requests, one connection each.
double SecondsFor(uint16_t port, const std::string& request, const std::string& reply, int count) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    if (Exchange(port, request) != reply) throw std::runtime_error("unexpected reply");
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

// Runs the service program with one switch in the machine directory and waits for it.
void RunSwitch(const std::string& machine, const char* option) {
  std::string exe = std::string(HALVETOR_BIN_DIR) + "/HalvetorService.exe";
  std::string cwd = machine + "/switch-run";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(option), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) != 0) {
    throw std::runtime_error("cannot run " + exe);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
}

DWORD ServiceProcessId() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenServiceW(manager, L"HalvetorService", SERVICE_QUERY_STATUS)
                              : nullptr;
  SERVICE_STATUS_PROCESS status = {};
  DWORD needed = 0;
  bool known = service && QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                               reinterpret_cast<LPBYTE>(&status),
                                               sizeof(status), &needed) &&
               status.dwCurrentState == SERVICE_RUNNING;
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  if (!known) throw std::runtime_error("the service does not run");
  return status.dwProcessId;
}

long ResidentKiB(DWORD pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
  }
  throw std::runtime_error("no resident size for process " + std::to_string(pid));
}

}  // namespace

int main() {
  char pattern[] = "/tmp/halvetor-bench-XXXXXX";
  const char* machine = mkdtemp(pattern);
  if (!machine) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("HALVETOR_MACHINE", machine, 1);
  std::string switchDir = std::string(machine) + "/switch-run";
  mkdir(switchDir.c_str(), 0755);

  bool met = false;
  try {
    RunSwitch(machine, "-ir");
    DWORD pid = ServiceProcessId();
    const std::string request = Frame(2, kTestUvc);
    const std::string reply = Exchange(kServicePort, request);
    long firstKiB = ResidentKiB(pid);
    // Blocks alternate between the two servers, so that both run under the same load.
    MinimalServer server(reply);
    const int kBlocks = 10;
    const int serviceBlock = kRequests / kBlocks;
    const int minimalBlock = kRequests / kBlocks;
    double serviceSeconds = 0;
    double minimalSeconds = 0;
    for (int block = 0; block < kBlocks; ++block) {
      serviceSeconds += SecondsFor(kServicePort, request, reply, serviceBlock);
      minimalSeconds += SecondsFor(server.port(), request, reply, minimalBlock);
    }
    long afterKiB = ResidentKiB(pid);
    double serviceRate = serviceBlock * kBlocks / serviceSeconds;
    double minimalRate = minimalBlock * kBlocks / minimalSeconds;
    double ratio = serviceRate / minimalRate;
    long growth = afterKiB - firstKiB;
    bool rateMet = ratio >= kTargetRatio;
    bool memoryMet = growth <= kMemoryGrowthLimitKiB;
    met = rateMet && memoryMet;

    std::printf("service:        %10.0f requests/s\n", serviceRate);
    std::printf("minimal server: %10.0f requests/s\n", minimalRate);
    std::printf("ratio:          %10.3f (target >= %.3f) %s\n", ratio, kTargetRatio,
                rateMet ? "met" : "MISSED");
    std::printf("resident memory: %ld KiB after the first request, %ld KiB after %d, "
                "growth %ld KiB (limit %ld KiB) %s\n",
                firstKiB, afterKiB, kRequests, growth, kMemoryGrowthLimitKiB,
                memoryMet ? "met" : "MISSED");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "service_bench: %s\n", e.what());
  }
  RunSwitch(machine, "-xu");
  std::error_code ignored;
  std::filesystem::remove_all(machine, ignored);
  return met ? 0 : 1;
}
