/*
 * Stores the machine's firewall state in one durable text file, as one record per line. The field
 * tables tie record keys to the members of rules, applications, open ports and settings, and the
 * same tables drive the writing, the reading and the equality of those types. Deserialize
 * validates while it reads: it rejects a second settings record, any unknown kind of record, and
 * duplicate rule ids. It also rejects any rule id that is not below nextRuleId. ReadFirewall
 * parses the file, and UpdateFirewall parses it, applies a change, raises nextRuleId above every
 * rule, and writes it back inside the store's update.
 */
#include "machine/Firewall.h"

#include <machine/StateFile.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "StateRecord.h"

namespace machine {
namespace {

// Looked up at each use: the machine directory may change between uses (tests).
StateFile Store();

// The key strings are what the file holds, so renaming one makes older files fail to read.
const std::vector<RecordField<FirewallRule>>& RuleFields() {
  static const std::vector<RecordField<FirewallRule>> fields = {
      {"id", &FirewallRule::id},
      {"name", &FirewallRule::name},
      {"description", &FirewallRule::description},
      {"application", &FirewallRule::applicationName},
      {"service", &FirewallRule::serviceName},
      {"protocol", &FirewallRule::protocol},
      {"localPorts", &FirewallRule::localPorts},
      {"remotePorts", &FirewallRule::remotePorts},
      {"localAddresses", &FirewallRule::localAddresses},
      {"remoteAddresses", &FirewallRule::remoteAddresses},
      {"icmp", &FirewallRule::icmpTypesAndCodes},
      {"direction", &FirewallRule::direction},
      {"interfaceTypes", &FirewallRule::interfaceTypes},
      {"enabled", &FirewallRule::enabled},
      {"grouping", &FirewallRule::grouping},
      {"profiles", &FirewallRule::profiles},
      {"edgeTraversal", &FirewallRule::edgeTraversal},
      {"action", &FirewallRule::action},
  };
  return fields;
}

const std::vector<RecordField<FirewallApplication>>& ApplicationFields() {
  static const std::vector<RecordField<FirewallApplication>> fields = {
      {"name", &FirewallApplication::name},
      {"image", &FirewallApplication::imageFileName},
      {"ipVersion", &FirewallApplication::ipVersion},
      {"scope", &FirewallApplication::scope},
      {"remoteAddresses", &FirewallApplication::remoteAddresses},
      {"enabled", &FirewallApplication::enabled},
  };
  return fields;
}

const std::vector<RecordField<FirewallOpenPort>>& PortFields() {
  static const std::vector<RecordField<FirewallOpenPort>> fields = {
      {"name", &FirewallOpenPort::name},
      {"ipVersion", &FirewallOpenPort::ipVersion},
      {"protocol", &FirewallOpenPort::protocol},
      {"port", &FirewallOpenPort::port},
      {"scope", &FirewallOpenPort::scope},
      {"remoteAddresses", &FirewallOpenPort::remoteAddresses},
      {"enabled", &FirewallOpenPort::enabled},
      {"builtIn", &FirewallOpenPort::builtIn},
  };
  return fields;
}

const std::vector<RecordField<FirewallState>>& SettingFields() {
  static const std::vector<RecordField<FirewallState>> fields = {
      {"domainEnabled", &FirewallState::domainEnabled},
      {"privateEnabled", &FirewallState::privateEnabled},
      {"publicEnabled", &FirewallState::publicEnabled},
      {"profileTypes", &FirewallState::currentProfileTypes},
      {"nextRuleId", &FirewallState::nextRuleId},
  };
  return fields;
}

// Settings come first, then rules, applications, open ports, absent classes and failing calls,
// each group in its container's order.
std::string Serialize(const FirewallState& state) {
  std::ostringstream out;
  out << ToRecord("settings", state, SettingFields()).Text() << "\n";
  for (const auto& rule : state.rules) out << ToRecord("rule", rule, RuleFields()).Text() << "\n";
  for (const auto& app : state.applications) out << ToRecord("application", app, ApplicationFields()).Text() << "\n";
  for (const auto& port : state.openPorts) out << ToRecord("port", port, PortFields()).Text() << "\n";
  for (const auto& name : state.absentClasses) out << "absent\tclass=" << name << "\n";
  // Each failing entry pairs a call name with the HRESULT it is to return.
  for (const auto& call : state.failingCalls) out << "failing\tcall=" << call.first << "\thr=" << call.second << "\n";
  return out.str();
}

FirewallState Deserialize(const std::string& text) {
  FirewallState state;
  bool settingsSeen = false;
  ForEachRecord(text, [&](const StateRecord& record) {
    if (record.kind == "settings") {
      if (settingsSeen) throw StoreDamage("settings given twice");
      settingsSeen = true;
      // "enabled" is passed as an extra key that the record may carry beside the settings fields.
      FirewallState settings = FromRecord(record, SettingFields(), {"enabled"});
      state.domainEnabled = settings.domainEnabled;
      state.privateEnabled = settings.privateEnabled;
      state.publicEnabled = settings.publicEnabled;
      // Stores written before profiles had states of their own hold one for all.
      if (record.Has("enabled")) state.SetEnabled(kFirewallAllProfiles, record.Get<uint8_t>("enabled", 0) != 0);
      state.currentProfileTypes = settings.currentProfileTypes;
      state.nextRuleId = settings.nextRuleId;
    } else if (record.kind == "rule") {
      state.rules.push_back(FromRecord(record, RuleFields()));
    } else if (record.kind == "application") {
      state.applications.push_back(FromRecord(record, ApplicationFields()));
    } else if (record.kind == "port") {
      state.openPorts.push_back(FromRecord(record, PortFields()));
    } else if (record.kind == "absent") {
      record.OnlyKeys({"class"});
      state.absentClasses.insert(record.Raw("class"));
    } else if (record.kind == "failing") {
      record.OnlyKeys({"call", "hr"});
      state.failingCalls[record.Raw("call")] = record.Get<int32_t>("hr", 0);
    } else {
      // Any kind of record not handled above makes the whole text count as damaged.
      throw StoreDamage("a record of no known kind: " + record.kind);
    }
  });
  // A text with no settings record at all is accepted and keeps the default settings.
  std::set<uint64_t> ids;
  for (const auto& rule : state.rules) {
    if (rule.id == 0) continue;  // a rule stored without an id of its own
    if (!ids.insert(rule.id).second) throw StoreDamage("rule id " + std::to_string(rule.id) + " given twice");
    // For example, rules 3 and 5 with nextRuleId 5 fail here, because a new rule would get an id
    // that is already taken.
    if (rule.id >= state.nextRuleId) throw StoreDamage("the next rule id is not above every rule's");
  }
  return state;
}

void Check(const std::string& text) { Deserialize(text); }

// The same Deserialize serves as the store's check, so a text that fails it is not accepted as the
// file's content.
StateFile Store() { return StateFile(StatePath("firewall.txt"), StateFile::kDurable, Check); }

}  // namespace

bool FirewallRule::operator==(const FirewallRule& other) const { return SameFields(*this, other, RuleFields()); }

bool FirewallApplication::operator==(const FirewallApplication& other) const {
  return SameFields(*this, other, ApplicationFields());
}

bool FirewallOpenPort::operator==(const FirewallOpenPort& other) const { return SameFields(*this, other, PortFields()); }

// Any profile value other than domain or public reads the private flag.
bool FirewallState::Enabled(int32_t profile) const {
  if (profile == kFirewallDomain) return domainEnabled;
  if (profile == kFirewallPublic) return publicEnabled;
  return privateEnabled;
}

// profiles is a bit mask, and each bit that is set changes the flag of that one profile.
void FirewallState::SetEnabled(int32_t profiles, bool on) {
  if (profiles & kFirewallDomain) domainEnabled = on;
  if (profiles & kFirewallPrivate) privateEnabled = on;
  if (profiles & kFirewallPublic) publicEnabled = on;
}

// Only the three known profile bits are checked, so a mask of 0 gives true.
bool FirewallState::AllEnabled(int32_t profiles) const {
  for (int32_t profile : {kFirewallDomain, kFirewallPrivate, kFirewallPublic})
    if ((profiles & profile) && !Enabled(profile)) return false;
  return true;
}

FirewallState ReadFirewall() { return Deserialize(Store().Read()); }

void UpdateFirewall(const std::function<void(FirewallState&)>& change) {
  Store().Update([&](std::string& text) {
    FirewallState state = Deserialize(text);
    change(state);
    // A change may store rules of its own ids; the next one stays above them all.
    for (const auto& rule : state.rules) state.nextRuleId = std::max(state.nextRuleId, rule.id + 1);
    text = Serialize(state);
    return true;
  });
}

}  // namespace machine
