#include <machine/ProcessTable.h>

#include <machine/ProcessLauncher.h>
#include <machine/StateFile.h>

#include "FieldText.h"

#include <sstream>

namespace machine {
namespace {

std::vector<ProcessEntry> Parse(const std::string& text) {
  std::vector<ProcessEntry> entries;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ProcessEntry e;
    std::string image, user;
    if (!(fields >> e.pid >> e.parentPid >> e.startTime >> e.sessionId >> image >> user)) continue;
    e.imagePath = UnescapeField(image);
    e.user = UnescapeField(user);
    entries.push_back(e);
  }
  return entries;
}

std::string Format(const std::vector<ProcessEntry>& entries) {
  std::ostringstream out;
  for (const ProcessEntry& e : entries)
    out << e.pid << ' ' << e.parentPid << ' ' << e.startTime << ' ' << e.sessionId << ' '
        << EscapeField(e.imagePath) << ' ' << EscapeField(e.user) << '\n';
  return out.str();
}

bool Running(const ProcessEntry& e) {
  return ProcessLauncher::Alive(static_cast<pid_t>(e.pid), e.startTime);
}

}  // namespace

ProcessTable::ProcessTable(const std::string& machineDirectory) : path_(machineDirectory + "/processes") {}

void ProcessTable::Add(ProcessEntry entry) const {
  if (entry.startTime == 0) entry.startTime = ProcessLauncher::StartTime(static_cast<pid_t>(entry.pid));
  StateFile(path_).Update([&](std::string& text) {
    std::vector<ProcessEntry> kept;
    for (const ProcessEntry& e : Parse(text))
      if (e.pid != entry.pid && Running(e)) kept.push_back(e);
    kept.push_back(entry);
    text = Format(kept);
    return true;
  });
}

std::vector<ProcessEntry> ProcessTable::List() const {
  std::vector<ProcessEntry> running;
  for (const ProcessEntry& e : Parse(StateFile(path_).Read()))
    if (Running(e)) running.push_back(e);
  return running;
}

bool ProcessTable::Find(uint32_t pid, ProcessEntry* entry) const {
  for (const ProcessEntry& e : Parse(StateFile(path_).Read())) {
    if (e.pid != pid) continue;
    if (!Running(e)) return false;
    *entry = e;
    return true;
  }
  return false;
}

std::string ProcessTable::FileName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace machine
