/*
 * Picks the directory that holds a machine and creates its standard subdirectories before first
 * use. Current takes the directory from the environment variable, or else from Default, and passes
 * it through Prepare. Prepare makes the name absolute and caches the result per name given,
 * guarded by a mutex.
 */
#include <machine/MachineDirectory.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

namespace machine {
namespace {

void MakeDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) throw std::runtime_error("machine: cannot create " + path + ": " + error.message());
}

bool Writable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

}  // namespace

std::string MachineDirectory::Default() {
  const char* home = std::getenv("HOME");
  // HOME is used only when it is set, not empty and writable, and otherwise a per-user directory
  // under /tmp.
  if (home && *home && Writable(home)) return std::string(home) + "/.halvetor/machine";
  return "/tmp/halvetor-machine-" + std::to_string(::getuid());
}

std::string MachineDirectory::Prepare(const std::string& directory) {
  // A relative name is resolved once, against the directory current at first use, so that
  // later changes of the current directory do not move the machine.
  static std::mutex* lock = new std::mutex;
  static auto* prepared = new std::map<std::string, std::string>;
  std::lock_guard<std::mutex> hold(*lock);
  auto found = prepared->find(directory);
  if (found != prepared->end()) {
    struct stat info;
    // A cached result is used only while its directory still exists; otherwise the name is
    // resolved again against the current directory and recreated.
    if (::stat(found->second.c_str(), &info) == 0) return found->second;
  }
  std::string absolute = std::filesystem::absolute(directory).lexically_normal().string();
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  MakeDirectories(absolute + "/drive_c/Windows/System32");
  MakeDirectories(absolute + "/services");
  MakeDirectories(absolute + "/registry");
  (*prepared)[directory] = absolute;
  return absolute;
}

std::string MachineDirectory::Current() {
  const char* named = std::getenv(kEnvironmentVariable);
  return Prepare(named && *named ? std::string(named) : Default());
}

}  // namespace machine
