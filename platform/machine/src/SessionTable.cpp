/*
 * Keeps the machine's sessions in the durable state file "sessions" inside the machine directory,
 * as a "sessions" heading followed by one line per session: id, state, then the escaped window
 * station, user and domain. Each read parses the whole text again, and an empty text stands for
 * the default Services and Console sessions. Put and Remove parse, change and format inside one
 * exclusive Update, so concurrent changes are not lost. ProcessSessionId takes a process's session
 * from its session variable and otherwise falls back to the console session.
 */
#include <machine/SessionTable.h>

#include <machine/StateFile.h>
#include <machine/TextCodec.h>

#include "FieldText.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include <unistd.h>

namespace machine {
namespace {

// Fields are written in the order Parse reads them. The three texts are escaped, so a space inside
// one cannot split the line.
std::string Format(const std::vector<Session>& sessions) {
  std::ostringstream out;
  out << "sessions\n";
  for (const Session& s : sessions)
    out << s.id << ' ' << s.state << ' ' << EscapeField(s.windowStation) << ' ' << EscapeField(s.user) << ' '
        << EscapeField(s.domain) << '\n';
  return out.str();
}

std::vector<Session> Parse(const std::string& text) {
  // A store that has never been written reads as empty. Here it yields the defaults, so the first
  // Put saves them together with the new session.
  if (text.empty()) return SessionTable::DefaultSessions();
  const std::string heading = "sessions\n";
  if (text.compare(0, heading.size(), heading) != 0) throw StoreDamage("not a session table");
  std::vector<Session> sessions;
  std::set<uint32_t> ids;
  ForEachLine(text, heading.size(), [&](const std::string& line) {
    FieldLine fields(line);
    Session s;
    s.id = fields.Number<uint32_t>();
    s.state = fields.Number<uint32_t>();
    s.windowStation = fields.Text();
    s.user = fields.Text();
    s.domain = fields.Text();
    fields.End();
    // The set records every id seen so far, and a repeated id counts as damage.
    if (!ids.insert(s.id).second) throw StoreDamage("session " + std::to_string(s.id) + " given twice");
    sessions.push_back(s);
  });
  return sessions;
}

}  // namespace

// The check discards the parsed list: only the StoreDamage that Parse throws matters, because it
// makes StateFile treat the table as damaged and fall back to its previous generation.
SessionTable::SessionTable(const std::string& machineDirectory)
    : file_(machineDirectory + "/sessions", StateFile::kDurable, [](const std::string& text) { Parse(text); }) {}

// Session 0 is the disconnected Services station with no user, and session 1 is the active
// Console.
std::vector<Session> SessionTable::DefaultSessions() {
  Session services;
  services.id = 0;
  services.windowStation = "Services";
  services.state = kSessionDisconnected;
  Session console;
  console.id = 1;
  console.windowStation = "Console";
  console.state = kSessionActive;
  console.user = "User";
  console.domain = "HALVETOR-PC";
  return {services, console};
}

// Every call takes the shared lock and parses again, so Find and ConsoleSessionId each re-read the
// file.
std::vector<Session> SessionTable::List() const { return Parse(file_.Read()); }

void SessionTable::Replace(const std::vector<Session>& sessions) const {
  file_.Write(Format(sessions));
}

void SessionTable::Put(const Session& session) const {
  file_.Update([&](std::string& text) {
    std::vector<Session> sessions = Parse(text);
    auto it = std::find_if(sessions.begin(), sessions.end(),
                           [&](const Session& s) { return s.id == session.id; });
    // A known id is replaced where it stands. A new one is appended and the list re-sorted: ids
    // 0,1,5 and a put of 3 give 0,1,3,5.
    if (it != sessions.end()) {
      *it = session;
    } else {
      sessions.push_back(session);
      std::sort(sessions.begin(), sessions.end(),
                [](const Session& a, const Session& b) { return a.id < b.id; });
    }
    text = Format(sessions);
    // True tells Update to save the changed text.
    return true;
  });
}

void SessionTable::Remove(uint32_t id) const {
  file_.Update([&](std::string& text) {
    std::vector<Session> sessions = Parse(text);
    // An unknown id still rewrites the table unchanged. Removing every session leaves just the
    // heading, which is not empty text, so it parses as no sessions rather than the defaults.
    sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                  [&](const Session& s) { return s.id == id; }),
                   sessions.end());
    text = Format(sessions);
    return true;
  });
}

std::optional<Session> SessionTable::Find(uint32_t id) const {
  for (const Session& s : List())
    if (s.id == id) return s;
  return std::nullopt;
}

// The first session in file order whose window station is "Console", in any letter case.
uint32_t SessionTable::ConsoleSessionId() const {
  for (const Session& s : List())
    if (TextCodec::EqualsIgnoreCase(s.windowStation, "Console")) return s.id;
  return kNoSession;
}

uint32_t SessionTable::ProcessSessionId(pid_t pid) const {
  // This process's own environment may have changed since it started.
  if (pid == ::getpid()) {
    const char* own = std::getenv(kSessionVariable);
    // An unset or empty value falls through; a value that is not a number reads as 0.
    if (own && *own) return static_cast<uint32_t>(std::strtoul(own, nullptr, 10));
    uint32_t console = ConsoleSessionId();
    return console == kNoSession ? 1 : console;
  }
  // /proc/<pid>/environ holds the environment the process was started with. It reads empty
  // for a moment while a new program is being set up; a started process always has one.
  std::string procDirectory = "/proc/" + std::to_string(pid);
  std::string environment;
  // Up to 100 tries 1 ms apart. If stat also reads empty, the process is gone. If environ is still
  // empty after the last try, the scan finds nothing and the console fallback applies.
  for (int attempt = 0; attempt < 100; ++attempt) {
    environment = StateFile::ReadWhole(procDirectory + "/environ");
    if (!environment.empty()) break;
    if (StateFile::ReadWhole(procDirectory + "/stat").empty()) return kNoSession;
    ::usleep(1000);
  }
  std::string prefix = std::string(kSessionVariable) + "=";
  size_t start = 0;
  while (start < environment.size()) {
    // Entries are NUL-separated; the last one may lack its NUL.
    size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    if (environment.compare(start, prefix.size(), prefix) == 0)
      return static_cast<uint32_t>(std::strtoul(environment.c_str() + start + prefix.size(), nullptr, 10));
    start = end + 1;
  }
  uint32_t console = ConsoleSessionId();
  return console == kNoSession ? 1 : console;
}

}  // namespace machine
