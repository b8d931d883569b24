// The command channel's rate: "TestUVC" requests, one connection each as the mirroring
// application sends them, to the running service and to a minimal blocking server that gives
// the same reply. The minimal server is a process of its own (this program, started again
// with --minimal-server); both servers and the client are pinned to CPUs the same way, in two
// layouts: the client on one CPU and the servers on another, and all on one CPU. Blocks of
// requests alternate between the servers, each after the same rest, and the ratio is the
// median of the rounds'. Also the service's CPU time per request and its anonymous resident
// memory (file pages come and go with the page cache) after the first request and after all
// of them.
//
// A third server, the service's floor, makes the system calls the service makes for a request
// and nothing else: a wait on its event set (which watches the listener for as long as it
// listens), a non-blocking accept, the two buffer sizes, the reads (a read that would block
// writes the warning line, looks at the connection and waits through a one-shot watch of it,
// which is set again for the peer's close once it has reported), the send, the close, and the
// close line written to a log file and to a second file as the debugger output. Its ratio to
// the minimal server is what the service would reach if its own code cost nothing.
//
// Runs on a machine directory of its own; the service is installed and started with "-ir"
// and removed with "-xu" at the end. It binds port 6621: run it in a network namespace of its
// own. HALVETOR_BENCH_CPUS="a,b" picks the two CPUs (default: the last two this process may
// use).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <windows.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ProcessStats.h"

extern char** environ;

namespace {

const uint16_t kServicePort = 6621;
const double kTargetRatio = 0.75;
const int kWarmUpRequests = 500;
const int kBlocks = 20;
const int kBlockRequests = 250;
// Before every block, so that neither server starts a block fresher than the other.
const int kRestMs = 20;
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
void ServeMinimal(int listener, const std::string& reply) {
  for (;;) {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    char header[6];
    if (ReadExactly(fd, header, sizeof(header))) {
      size_t length = (static_cast<unsigned char>(header[4]) << 8) |
                      static_cast<unsigned char>(header[5]);
      std::vector<char> body(length);
      if (ReadExactly(fd, body.data(), length)) SendAll(fd, reply.data(), reply.size());
    }
    close(fd);
  }
}

// The line to the log file and to the file standing for the debugger output, as the service
// writes each of its lines.
bool WriteLine(int logFile, int debugFile, const std::string& line) {
  return write(logFile, line.data(), line.size()) >= 0 && write(debugFile, line.data(), line.size()) >= 0;
}

// A connection of the floor: its socket and whether the event set watches it.
struct FloorConnection {
  int events;  // the epoll set that also watches the listener
  int fd;
  bool watched = false;
};

// Waits as the service's stream waits for data: a look at the socket, a one-shot watch for
// data and the peer's close, and once it has reported, the watch set again for the close alone.
void WaitForData(FloorConnection* connection) {
  pollfd look = {connection->fd, POLLIN | POLLPRI | POLLOUT | POLLRDHUP, 0};
  poll(&look, 1, 0);
  epoll_event watch = {};
  watch.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  watch.data.fd = connection->fd;
  epoll_ctl(connection->events, connection->watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD,
            connection->fd, &watch);
  connection->watched = true;
  epoll_event ready[64];
  for (bool reported = false; !reported;) {
    int count = epoll_wait(connection->events, ready, 64, -1);
    for (int i = 0; i < count; ++i) reported = reported || ready[i].data.fd == connection->fd;
  }
  watch.events = EPOLLRDHUP | EPOLLONESHOT;
  epoll_ctl(connection->events, EPOLL_CTL_MOD, connection->fd, &watch);
}

// Reads exactly size bytes from a non-blocking socket, waiting for more as the service does;
// a would-block read writes the service's warning line first.
bool ReadNonBlocking(FloorConnection* connection, char* data, size_t size, int logFile,
                     int debugFile, const std::string& line) {
  while (size > 0) {
    ssize_t got = recv(connection->fd, data, size, 0);
    if (got == 0) return false;
    if (got < 0) {
      if (errno != EAGAIN) return false;
      if (!WriteLine(logFile, debugFile, line)) return false;
      WaitForData(connection);
      continue;
    }
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// The service's system calls for one request at a time, without its code.
void ServeFloor(int listener, const std::string& reply, int logFile, int debugFile) {
  // A line as long as the service's close line, with its time stamp and thread.
  const std::string line =
      "[2026-01-01 00:00:00.000] [3] Warning QvSocket.cpp(255): QvSocket::Close: [SKT] socket "
      "closed s_ = 0xeabe4\n";
  int events = epoll_create1(EPOLL_CLOEXEC);
  epoll_event watch = {};
  watch.events = EPOLLIN;
  watch.data.fd = listener;
  epoll_ctl(events, EPOLL_CTL_ADD, listener, &watch);
  const int bufferSize = 0x10000;
  for (;;) {
    epoll_event ready;
    if (epoll_wait(events, &ready, 1, -1) != 1) continue;
    int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof(bufferSize));
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof(bufferSize));
      FloorConnection connection = {events, fd};
      char header[6];
      if (ReadNonBlocking(&connection, header, sizeof(header), logFile, debugFile, line)) {
        size_t length = (static_cast<unsigned char>(header[4]) << 8) |
                        static_cast<unsigned char>(header[5]);
        std::vector<char> body(length);
        if (ReadNonBlocking(&connection, body.data(), length, logFile, debugFile, line)) {
          SendAll(fd, reply.data(), reply.size());
        }
      }
      close(fd);  // which ends its watch
      if (!WriteLine(logFile, debugFile, line)) return;
    }
  }
}

std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0xF];
  }
  return hex;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// The child's side: listens on a free port, tells it on standard output, serves for ever.
// With a directory it is the floor, writing its lines to two files there.
int ServerMain(const std::string& replyHex, const char* floorDirectory) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address = Loopback(0);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 20) != 0) {
    return 1;
  }
  socklen_t length = sizeof(address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::printf("%u\n", ntohs(address.sin_port));
  std::fflush(stdout);
  if (!floorDirectory) {
    ServeMinimal(listener, FromHex(replyHex));
    return 0;
  }
  // Appended as the service appends its log and the machine its debugger output.
  const std::string directory = floorDirectory;
  int logFile = open((directory + "/floor.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int debugFile = open((directory + "/floor_debug_output.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (logFile < 0 || debugFile < 0) return 1;
  fcntl(listener, F_SETFL, O_NONBLOCK);
  ServeFloor(listener, FromHex(replyHex), logFile, debugFile);
  return 1;
}

// The minimal server, or the floor (given a directory for its files), as a process of its own.
class ServerProcess {
 public:
  ServerProcess(const std::string& reply, const std::string& floorDirectory = "") {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string hex = ToHex(reply);
    std::vector<char*> argv = {const_cast<char*>(self.c_str()),
                               const_cast<char*>(floorDirectory.empty() ? "--minimal-server" : "--floor-server"),
                               const_cast<char*>(hex.c_str())};
    if (!floorDirectory.empty()) argv.push_back(const_cast<char*>(floorDirectory.c_str()));
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) throw std::runtime_error("cannot start a server process");
    char text[16] = {};
    ssize_t got = read(out[0], text, sizeof(text) - 1);
    close(out[0]);
    port_ = got > 0 ? static_cast<uint16_t>(std::atoi(text)) : 0;
    if (port_ == 0) throw std::runtime_error("a server process does not listen");
  }
  ~ServerProcess() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  uint16_t port_ = 0;
};

// Pins every thread of a process (0: this one's calling thread only) to one CPU.
void Pin(pid_t pid, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (pid == 0) {
    sched_setaffinity(0, sizeof(set), &set);
    return;
  }
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) +
                                                               "/task")) {
    sched_setaffinity(std::stoi(task.path().filename().string()), sizeof(set), &set);
  }
}

// Two CPUs this process may use: from HALVETOR_BENCH_CPUS, else the last two allowed.
std::vector<int> BenchCpus() {
  if (const char* named = std::getenv("HALVETOR_BENCH_CPUS")) {
    int a = -1;
    int b = -1;
    if (std::sscanf(named, "%d,%d", &a, &b) == 2) return {a, b};
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof(set), &set);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) allowed.push_back(cpu);
  }
  if (allowed.size() < 2) return {allowed.at(0), allowed.at(0)};
  return {allowed[allowed.size() - 2], allowed.back()};
}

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

struct Layout {
  const char* name;
  int clientCpu;
  int serverCpu;
};

struct Server {
  uint16_t port;
  pid_t pid;
};

struct Rates {
  double service = 0;  // requests per second over all blocks
  double minimal = 0;
  double floor = 0;
  double serviceCpuUs = 0;  // CPU time per request
  double minimalCpuUs = 0;
  double floorCpuUs = 0;
  double medianRatio = 0;  // of the rounds' service rate / minimal server rate
  double floorRatio = 0;   // of the rounds' floor rate / minimal server rate
  double ratio() const { return medianRatio; }
};

double Median(std::vector<double> values) {
  // A round caught in a burst of other work on the machine moves the median no more than any other.
  std::sort(values.begin(), values.end());
  return (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;  // kBlocks is even
}

// Rounds of one block per server, the order turning from round to round, each after the same rest.
Rates Measure(const Layout& layout, const Server (&servers)[3], const std::string& request,
              const std::string& reply) {
  Pin(0, layout.clientCpu);
  for (const Server& server : servers) Pin(server.pid, layout.serverCpu);
  for (const Server& server : servers) SecondsFor(server.port, request, reply, kWarmUpRequests);
  double seconds[3] = {};
  double cpuBefore[3];
  for (int i = 0; i < 3; ++i) cpuBefore[i] = bench::CpuNanoseconds(servers[i].pid) / 1000;
  std::vector<double> ratios;
  std::vector<double> floorRatios;
  for (int block = 0; block < kBlocks; ++block) {
    double blockSeconds[3] = {};
    for (int turn = 0; turn < 3; ++turn) {
      const int which = (block + turn) % 3;
      std::this_thread::sleep_for(std::chrono::milliseconds(kRestMs));
      blockSeconds[which] = SecondsFor(servers[which].port, request, reply, kBlockRequests);
      seconds[which] += blockSeconds[which];
    }
    ratios.push_back(blockSeconds[1] / blockSeconds[0]);
    floorRatios.push_back(blockSeconds[1] / blockSeconds[2]);
  }
  const int requests = kBlocks * kBlockRequests;
  double cpuUs[3];
  for (int i = 0; i < 3; ++i) cpuUs[i] = (bench::CpuNanoseconds(servers[i].pid) / 1000 - cpuBefore[i]) / requests;
  Rates rates;
  rates.medianRatio = Median(ratios);
  rates.floorRatio = Median(floorRatios);
  rates.service = requests / seconds[0];
  rates.minimal = requests / seconds[1];
  rates.floor = requests / seconds[2];
  rates.serviceCpuUs = cpuUs[0];
  rates.minimalCpuUs = cpuUs[1];
  rates.floorCpuUs = cpuUs[2];
  return rates;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--minimal-server") return ServerMain(argv[2], nullptr);
  if (argc == 4 && std::string(argv[1]) == "--floor-server") return ServerMain(argv[2], argv[3]);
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
    long firstKiB = bench::AnonymousResidentKiB(std::to_string(pid));
    ServerProcess minimal(reply);
    ServerProcess floor(reply, machine);
    const Server servers[3] = {{kServicePort, static_cast<pid_t>(pid)},
                               {minimal.port(), minimal.pid()},
                               {floor.port(), floor.pid()}};
    const std::vector<int> cpus = BenchCpus();
    const Layout layouts[] = {
        {"client and servers on different CPUs", cpus[0], cpus[1]},
        {"all on one CPU", cpus[0], cpus[0]},
    };
    met = true;
    int served = 1;
    for (const Layout& layout : layouts) {
      Rates rates = Measure(layout, servers, request, reply);
      served += kWarmUpRequests + kBlocks * kBlockRequests;
      bool layoutMet = rates.ratio() >= kTargetRatio;
      met = met && layoutMet;
      std::printf("%s (client CPU %d, servers CPU %d):\n", layout.name, layout.clientCpu,
                  layout.serverCpu);
      std::printf("  service:        %10.0f requests/s, %6.1f us CPU each\n", rates.service, rates.serviceCpuUs);
      std::printf("  minimal server: %10.0f requests/s, %6.1f us CPU each\n", rates.minimal, rates.minimalCpuUs);
      std::printf("  ratio, median of %d rounds: %6.3f (target >= %.2f) %s\n", kBlocks, rates.ratio(), kTargetRatio,
                  layoutMet ? "met" : "MISSED");
      std::printf("  floor, the service's system calls alone: %10.0f requests/s, %6.1f us CPU each, "
                  "ratio %6.3f\n", rates.floor, rates.floorCpuUs, rates.floorRatio);
    }
    long afterKiB = bench::AnonymousResidentKiB(std::to_string(pid));
    long growth = afterKiB - firstKiB;
    bool memoryMet = growth <= kMemoryGrowthLimitKiB;
    met = met && memoryMet;
    std::printf("anonymous resident memory: %ld KiB after the first request, %ld KiB after %d, "
                "growth %ld KiB (limit %ld KiB) %s\n",
                firstKiB, afterKiB, served, growth, kMemoryGrowthLimitKiB,
                memoryMet ? "met" : "MISSED");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "service_bench: %s\n", e.what());
    met = false;
  }
  RunSwitch(machine, "-xu");
  std::error_code ignored;
  std::filesystem::remove_all(machine, ignored);
  return met ? 0 : 1;
}
