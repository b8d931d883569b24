// The service's idle cost with the receiver watchdog running and the receiver up, on a
// machine of its own with 300 processes: the service's CPU share over 30 s of idling and
// the growth of its anonymous resident memory meanwhile (file pages that come and go with
// the page cache are not its growth), and the cost of one process snapshot (the watchdog
// takes one each second), then per process with up to 5,000 processes on the machine.
//
//   watchdog_bench [seconds]   idle time measured (default 30)
#include <windows.h>
#include <tlhelp32.h>

#include <machine/Machine.h>
#include <machine/Registry.h>

#include <openssl/evp.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ProcessStats.h"

extern char** environ;

namespace {

// Includes the explorer, the service and the receiver, so the bench itself starts 297 idle
// processes.
const int kProcesses = 300;
// Machine-wide process totals for the per-process snapshot cost, each reached by adding idle
// processes to those already running.
const int kMoreProcesses[] = {1000, 2000, 5000};
// Percent of one core; cpuPercent must stay strictly below it.
const double kCpuTargetPercent = 0.2;
// Allowed growth of anonymous resident memory over the idle window; growth equal to the limit
// still passes.
const long kMemoryGrowthLimitKiB = 64;
// One snapshot a second within a tenth of the CPU target.
const double kSnapshotTargetMs = 0.5;
// A snapshot's cost grows no faster than the machine's processes.
const double kPerProcessTargetUs = 2.0;
// Written to the registry as SettingsKey and SettingsIV and used by Encrypt for Functions.ini, so
// both places hold the same pair; AES-256 takes this 32-byte key and 16-byte IV.
const char kKey[] = "bench-key-of-32-characters-long!";
const char kIv[] = "bench-iv-16-char";

// EVP pads by default, so the output is rounded up to the next 16-byte block: the 62-byte settings
// text in main becomes 64 bytes.
std::string Encrypt(const std::string& plaintext) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // Padding adds at most one 16-byte block, so 32 spare bytes are enough for any input.
  std::vector<unsigned char> out(plaintext.size() + 32);
  int first = 0, last = 0;
  EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(kKey),
                     reinterpret_cast<const unsigned char*>(kIv));
  EVP_EncryptUpdate(context, out.data(), &first, reinterpret_cast<const unsigned char*>(plaintext.data()),
                    static_cast<int>(plaintext.size()));
  EVP_EncryptFinal_ex(context, out.data() + first, &last);
  EVP_CIPHER_CTX_free(context);
  // first covers the whole blocks written by Update, last the padded final block written by Final.
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(first + last));
}

// Runs exe with one option and folder as its working directory, then blocks until it exits; the
// exit status is not looked at.
void RunSwitch(const std::string& exe, const std::string& folder, const char* option) {
  std::filesystem::create_directories(folder);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder is created just above so that the child can change into it.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(option), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) != 0) throw std::runtime_error("cannot run " + exe);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Matches on the end of the image path, so a name matches in any folder; 0 means no match, which
// WaitForProcess relies on.
uint32_t FindProcess(const machine::Machine& machine, const std::string& image) {
  for (const machine::ProcessEntry& p : machine.Processes())
    if (p.imagePath.size() >= image.size() && p.imagePath.compare(p.imagePath.size() - image.size(), image.size(), image) == 0)
      return p.pid;
  return 0;
}

// Polls every 10 ms for up to 1000 tries, about 10 s, then throws, so main skips to its cleanup.
uint32_t WaitForProcess(const machine::Machine& machine, const std::string& image) {
  for (int i = 0; i < 1000; ++i) {
    if (uint32_t pid = FindProcess(machine, image)) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error(image + " did not start");
}

// Milliseconds for one snapshot walked to its end, as the watchdog walks it.
double SnapshotMs(int rounds, size_t* listed) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    // dwSize must be set before Process32FirstW, or the walk returns nothing.
    entry.dwSize = sizeof entry;
    *listed = 0;
    // Counts every entry; listed is reset each round, so it ends up holding the last round's
    // count.
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) ++*listed;
    CloseHandle(snapshot);
  }
  std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  // Average per round: 200 rounds in 90 ms give 0.45 ms.
  return elapsed.count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  // mkdtemp replaces the XXXXXX in place, so directory points into pattern, which lives until the
  // end of main.
  char pattern[] = "/tmp/halvetor-watchdog-bench-XXXXXX";
  const char* directory = mkdtemp(pattern);
  if (!directory) {
    std::perror("mkdtemp");
    return 1;
  }
  // Set before any child starts, so the service and the processes it spawns inherit it through
  // environ.
  setenv("HALVETOR_MACHINE", directory, 1);
  machine::Machine machine(directory);
  std::string folder = machine.DriveC() + "/Program Files/Halvetor";
  std::string exe = folder + "/HalvetorService.exe";
  // Stays false on any exception, so after cleanup the bench exits with 1.
  bool met = false;
  try {
    std::filesystem::create_directories(folder + "/UI/Default");
    for (const char* program : {"HalvetorService.exe", "Receiver.exe"})
      std::filesystem::copy_file(std::string(HALVETOR_BIN_DIR) + "/" + program, folder + "/" + program);
    machine::Registry registry(directory);
    registry.SetString("HKLM\\SOFTWARE\\Halvetor\\HalvetorService", "SettingsKey", kKey);
    registry.SetString("HKLM\\SOFTWARE\\Halvetor\\HalvetorService", "SettingsIV", kIv);
    // Opened in binary mode so the encrypted bytes are written exactly as Encrypt returns them.
    std::ofstream(folder + "/UI/Default/Functions.ini", std::ios::binary)
        << Encrypt("[HelperServiceConfig]\r\nLaunchRxApp=1\r\nRxAppName=Receiver.exe\r\n");
    machine.StartExplorer(1);
    // The service and the receiver make up the rest of the 300.
    int idlers = 0;
    // idlers persists between calls, so each call adds only the processes missing up to count: 297
    // the first time, then 703 more for 1000.
    auto startIdle = [&](int count) {
      for (; idlers < count; ++idlers)
        machine.StartProcess(1, "C:\\Apps\\Idle" + std::to_string(idlers) + ".exe", "/bin/sleep", {"infinity"});
    };
    startIdle(kProcesses - 3);

    // After this run the service and the receiver are awaited by image name.
    RunSwitch(exe, std::string(directory) + "/switch-run", "-ir");
    uint32_t service = WaitForProcess(machine, "HalvetorService.exe");
    WaitForProcess(machine, "Receiver.exe");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // past the start-up messages

    size_t listed = 0;
    // listed gives the machine's process count for the report.
    double snapshotMs = SnapshotMs(200, &listed);
    double cpuBefore = bench::CpuNanoseconds(service);
    auto idleStart = std::chrono::steady_clock::now();
    long residentBefore = bench::AnonymousResidentKiB(std::to_string(service));
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double cpuAfter = bench::CpuNanoseconds(service);
    std::chrono::duration<double, std::nano> idle = std::chrono::steady_clock::now() - idleStart;
    long residentAfter = bench::AnonymousResidentKiB(std::to_string(service));

    // CPU nanoseconds over wall nanoseconds: 45 ms of CPU over a 30 s idle gives 0.15 %, which
    // meets the 0.2 % target.
    double cpuPercent = 100.0 * (cpuAfter - cpuBefore) / idle.count();
    // Negative when memory was given back; any negative growth passes.
    long growth = residentAfter - residentBefore;
    bool cpuMet = cpuPercent < kCpuTargetPercent;
    bool memoryMet = growth <= kMemoryGrowthLimitKiB;
    bool snapshotMet = snapshotMs <= kSnapshotTargetMs;
    met = cpuMet && memoryMet && snapshotMet;
    std::printf("processes on the machine: %zu\n", listed);
    std::printf("snapshot:        %8.3f ms each (target <= %.3f ms) %s\n", snapshotMs, kSnapshotTargetMs,
                snapshotMet ? "met" : "MISSED");
    std::printf("service CPU:     %8.3f %% of one core over %d s idle (target < %.1f %%) %s\n", cpuPercent, seconds,
                kCpuTargetPercent, cpuMet ? "met" : "MISSED");
    std::printf("anonymous resident memory: %ld KiB, then %ld KiB: growth %ld KiB (limit %ld KiB) %s\n",
                residentBefore, residentAfter, growth, kMemoryGrowthLimitKiB, memoryMet ? "met" : "MISSED");
    for (int count : kMoreProcesses) {
      startIdle(count - 3);
      // Two rounds are thrown away so that the first walk over the new processes is not timed.
      SnapshotMs(2, &listed);  // the new processes' first look
      // Milliseconds to microseconds, then divided by the listed processes: 1.2 ms over 1000
      // processes gives 1.2 us.
      double perProcessUs = SnapshotMs(20, &listed) * 1e3 / static_cast<double>(listed);
      bool perProcessMet = perProcessUs <= kPerProcessTargetUs;
      met = met && perProcessMet;
      std::printf("snapshot of %5zu processes: %6.3f us per process (target <= %.1f us) %s\n", listed, perProcessUs,
                  kPerProcessTargetUs, perProcessMet ? "met" : "MISSED");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "watchdog_bench: %s\n", e.what());
  }
  // Reached after success and failure alike, so -xu is also run after an exception.
  RunSwitch(exe, std::string(directory) + "/switch-run", "-xu");
  // Ends every process the machine lists, the idle ones included.
  for (const machine::ProcessEntry& p : machine.Processes()) machine.EndProcess(p.pid);
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of main.
  std::filesystem::remove_all(directory, ignored);
  return met ? 0 : 1;
}
