// netsh advfirewall: the firewall's rules and each profile's on/off state.
#include <machine/Firewall.h>
#include <machine/TextCodec.h>

#include <cstdio>
#include <iostream>
#include <map>

#include "Console.h"

namespace console {
namespace {

// Each wchar_t becomes one UTF-16 unit, and TextCodec turns the units into the UTF-8 the console
// prints, since the firewall's rule fields are wide strings.
std::string Narrow(const std::wstring& text) {
  return machine::TextCodec::Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// The reverse of Narrow: UTF-8 from the command line becomes UTF-16 units, each widened into one
// wchar_t for the rule's fields.
std::wstring Wide(const std::string& text) {
  std::u16string units = machine::TextCodec::Utf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

// name=value pairs; false when an argument is not one.
bool Pairs(const Args& args, size_t from, std::map<std::string, std::string>* pairs) {
  // Keys are lower-cased so that "Name=x" and "name=x" are one key, while values keep their case;
  // a repeated key keeps its last value. "=x" is refused, but "name=" gives an empty value. For
  // example, "Dir=In" becomes key "dir" with value "In".
  for (size_t i = from; i < args.size(); ++i) {
    size_t equals = args[i].find('=');
    if (equals == std::string::npos || equals == 0) return false;
    std::string key = args[i].substr(0, equals);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    (*pairs)[key] = args[i].substr(equals + 1);
  }
  // Also true when no argument follows `from`, leaving the map empty.
  return true;
}

std::string Field(const char* label, const std::string& value) {
  char line[256];
  // The label is left-justified and padded to 38 columns before the value, so "Enabled:" is
  // followed by 30 spaces and then "Yes".
  std::snprintf(line, sizeof line, "%-38s%s\n", label, value.c_str());
  return line;
}

std::string ProfilesText(int32_t profiles) {
  // When every profile bit is set, the answer is the fixed text. Otherwise each set bit adds its
  // name and a comma, and the last comma is dropped: Domain|Public gives "Domain,Public," and then
  // "Domain,Public". No bits give an empty string.
  if ((profiles & machine::kFirewallAllProfiles) == machine::kFirewallAllProfiles) return "Domain,Private,Public";
  std::string text;
  if (profiles & machine::kFirewallDomain) text += "Domain,";
  if (profiles & machine::kFirewallPrivate) text += "Private,";
  if (profiles & machine::kFirewallPublic) text += "Public,";
  if (!text.empty()) text.pop_back();
  return text;
}

std::string ProtocolText(int32_t protocol) {
  // 6 and 17 are the IP protocol numbers of TCP and UDP, and 256 is what AddRule stores for "any".
  // Any other number is printed as its digits.
  return protocol == 6 ? "TCP" : protocol == 17 ? "UDP" : protocol == 256 ? "Any" : std::to_string(protocol);
}

// Both "*" and an empty address list are shown as "Any".
std::string AnyFor(const std::wstring& addresses) { return addresses == L"*" || addresses.empty() ? "Any" : Narrow(addresses); }

// The decoding here mirrors AddRule's encoding: direction 2 is Out and anything else In, action 0
// is Block and anything else Allow. LocalPort and Program lines appear only when those fields are
// set.
void PrintRule(const machine::FirewallRule& rule, std::ostream& out) {
  out << "\n" << Field("Rule Name:", Narrow(rule.name))
      << "----------------------------------------------------------------------\n"
      << Field("Enabled:", rule.enabled ? "Yes" : "No") << Field("Direction:", rule.direction == 2 ? "Out" : "In")
      << Field("Profiles:", ProfilesText(rule.profiles)) << Field("Grouping:", Narrow(rule.grouping))
      << Field("LocalIP:", AnyFor(rule.localAddresses)) << Field("RemoteIP:", AnyFor(rule.remoteAddresses))
      << Field("Protocol:", ProtocolText(rule.protocol));
  if (!rule.localPorts.empty()) out << Field("LocalPort:", Narrow(rule.localPorts));
  out << Field("Edge traversal:", rule.edgeTraversal ? "Yes" : "No");
  if (!rule.applicationName.empty()) out << Field("Program:", Narrow(rule.applicationName));
  out << Field("InterfaceTypes:", Narrow(rule.interfaceTypes)) << Field("Action:", rule.action == 0 ? "Block" : "Allow");
}

// Both ShowRule and DeleteRule report an empty result this way, on err with exit code 1.
int NoMatch(std::ostream& err) {
  err << "\nNo rules match the specified criteria.\n\n";
  return 1;
}

// Without name= this returns -1, so Netsh prints the usage. "all" selects every rule; otherwise
// every rule whose name equals the argument, ignoring case, is printed. That can be several rules,
// since AddRule does not refuse a name already in use. Other pairs are ignored.
int ShowRule(const std::map<std::string, std::string>& pairs, std::ostream& out, std::ostream& err) {
  auto name = pairs.find("name");
  if (name == pairs.end()) return -1;
  int shown = 0;
  for (const machine::FirewallRule& rule : machine::ReadFirewall().rules) {
    if (!Same(name->second, "all") && !Same(Narrow(rule.name), name->second)) continue;
    PrintRule(rule, out);
    ++shown;
  }
  // "Ok." is written only after at least one rule was printed.
  if (shown == 0) return NoMatch(err);
  out << "Ok.\n\n";
  return 0;
}

// Only "yes" and "no", in any case, are accepted; for anything else the result is false and *value
// is left untouched.
bool YesNo(const std::string& text, bool* value) {
  if (Same(text, "yes")) *value = true;
  else if (Same(text, "no")) *value = false;
  else return false;
  return true;
}

// The rule starts enabled. Every key must be known and every value valid, otherwise -1 sends Netsh
// to the usage text. The "enable" branch sets the field inside YesNo, and its `continue` only
// moves on to the next pair.
int AddRule(const std::map<std::string, std::string>& pairs, std::ostream& out, std::ostream& err) {
  machine::FirewallRule rule;
  rule.enabled = true;
  for (const auto& [key, value] : pairs) {
    if (key == "name") rule.name = Wide(value);
    else if (key == "dir" && (Same(value, "in") || Same(value, "out"))) rule.direction = Same(value, "in") ? 1 : 2;
    else if (key == "action" && (Same(value, "allow") || Same(value, "block"))) rule.action = Same(value, "allow") ? 1 : 0;
    else if (key == "program") rule.applicationName = Wide(value);
    else if (key == "protocol" && (Same(value, "tcp") || Same(value, "udp") || Same(value, "any")))
      rule.protocol = Same(value, "tcp") ? 6 : Same(value, "udp") ? 17 : 256;
    else if (key == "localport") rule.localPorts = Wide(value);
    else if (key == "description") rule.description = Wide(value);
    else if (key == "enable" && YesNo(value, &rule.enabled)) continue;
    else return -1;
  }
  // dir and action are checked for presence only, because a bad value for either already returned
  // -1 in the loop.
  if (rule.name.empty() || !pairs.count("dir") || !pairs.count("action")) return -1;
  // Ports are refused only together with an explicit protocol=any (256). The exit code is 1 and
  // nothing is written.
  if (!rule.localPorts.empty() && rule.protocol == 256) {
    err << "The specified port values are not valid for the specified protocol.\n";
    return 1;
  }
  // The id is drawn from nextRuleId of the state being updated, and the counter is advanced there,
  // so each added rule takes the next number.
  machine::UpdateFirewall([&](machine::FirewallState& state) {
    rule.id = state.nextRuleId++;
    state.rules.push_back(rule);
  });
  out << "Ok.\n\n";
  return 0;
}

// Only name= is allowed here; any extra pair gives the usage. Unlike ShowRule, "all" has no
// special meaning, so it deletes only rules actually named "all". Every rule whose name matches,
// ignoring case, is removed.
int DeleteRule(const std::map<std::string, std::string>& pairs, std::ostream& out, std::ostream& err) {
  auto name = pairs.find("name");
  if (name == pairs.end() || pairs.size() != 1) return -1;
  size_t deleted = 0;
  machine::UpdateFirewall([&](machine::FirewallState& state) {
    std::vector<machine::FirewallRule> kept;
    for (const machine::FirewallRule& rule : state.rules)
      if (Same(Narrow(rule.name), name->second)) ++deleted;
      else kept.push_back(rule);
    state.rules = kept;
  });
  // When nothing matched, the answer is NoMatch with exit 1.
  if (deleted == 0) return NoMatch(err);
  out << "\nDeleted " << deleted << " rule(s).\nOk.\n\n";
  return 0;
}

// The profiles a profile argument names; 0 for none.
int32_t ProfilesNamed(const std::string& name, const machine::FirewallState& state) {
  // currentprofile returns the profiles in the stored state. When that is 0, callers treat it like
  // an unknown name and show the usage.
  if (Same(name, "allprofiles")) return machine::kFirewallAllProfiles;
  if (Same(name, "domainprofile")) return machine::kFirewallDomain;
  if (Same(name, "privateprofile")) return machine::kFirewallPrivate;
  if (Same(name, "publicprofile")) return machine::kFirewallPublic;
  if (Same(name, "currentprofile")) return state.currentProfileTypes;
  return 0;
}

// The selected profiles are printed in the order Domain, Private, Public, each with only its State
// line. For example, currentprofile with just the Private bit set prints one section.
int ShowProfiles(const std::string& which, std::ostream& out) {
  machine::FirewallState state = machine::ReadFirewall();
  int32_t profiles = ProfilesNamed(which, state);
  if (profiles == 0) return -1;
  const struct {
    int32_t bit;
    const char* title;
  } kProfiles[] = {{machine::kFirewallDomain, "Domain Profile Settings:"},
                   {machine::kFirewallPrivate, "Private Profile Settings:"},
                   {machine::kFirewallPublic, "Public Profile Settings:"}};
  for (const auto& profile : kProfiles) {
    if (!(profiles & profile.bit)) continue;
    out << "\n" << profile.title << "\n----------------------------------------------------------------------\n"
        << Field("State", state.Enabled(profile.bit) ? "ON" : "OFF");
  }
  out << "Ok.\n\n";
  return 0;
}

// The state word must be on or off in any case. The profile name is resolved from a separate read
// before UpdateFirewall switches every selected profile.
int SetState(const std::string& which, const std::string& state, std::ostream& out) {
  bool on = Same(state, "on");
  if (!on && !Same(state, "off")) return -1;
  int32_t profiles = ProfilesNamed(which, machine::ReadFirewall());
  if (profiles == 0) return -1;
  machine::UpdateFirewall([&](machine::FirewallState& firewall) { firewall.SetEnabled(profiles, on); });
  out << "Ok.\n\n";
  return 0;
}

// Reached for every -1 from Dispatch; the exit code is 1.
int Usage(std::ostream& err) {
  err << "The following commands are available:\n\n"
         "netsh advfirewall firewall show rule name=<name>|all\n"
         "netsh advfirewall firewall add rule name=<name> dir=in|out action=allow|block [program=<path>]\n"
         "      [protocol=tcp|udp|any] [localport=<ports>] [enable=yes|no] [description=<text>]\n"
         "netsh advfirewall firewall delete rule name=<name>\n"
         "netsh advfirewall show allprofiles|currentprofile|domainprofile|privateprofile|publicprofile [state]\n"
         "netsh advfirewall set allprofiles|currentprofile|domainprofile|privateprofile|publicprofile state on|off\n";
  return 1;
}

// Three shapes are accepted after "advfirewall". The first is "firewall show|add|delete rule"
// followed by pairs. The second is "show PROFILE" with an optional "state" word, exactly 3 or 4
// arguments. The third is "set PROFILE state on|off", exactly 5 arguments. For example,
// {"advfirewall","set","allprofiles","state","off"} calls SetState("allprofiles","off").
int Dispatch(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2 || !Same(args[0], "advfirewall")) return -1;
  if (Same(args[1], "firewall") && args.size() >= 4 && Same(args[3], "rule")) {
    std::map<std::string, std::string> pairs;
    // A malformed pair gives the usage before the verb is even looked at.
    if (!Pairs(args, 4, &pairs)) return -1;
    if (Same(args[2], "show")) return ShowRule(pairs, out, err);
    if (Same(args[2], "add")) return AddRule(pairs, out, err);
    if (Same(args[2], "delete")) return DeleteRule(pairs, out, err);
    return -1;
  }
  if (Same(args[1], "show") && args.size() >= 3 && (args.size() == 3 || (args.size() == 4 && Same(args[3], "state"))))
    return ShowProfiles(args[2], out);
  if (Same(args[1], "set") && args.size() == 5 && Same(args[3], "state")) return SetState(args[2], args[4], out);
  return -1;
}

}  // namespace

// A negative result means the arguments were not understood and becomes the usage with exit 1.
// Every other result, 0 for success or 1 for a refusal or no match, is returned as is.
int Netsh(const Args& args, std::ostream& out, std::ostream& err) {
  int result = Dispatch(args, out, err);
  return result < 0 ? Usage(err) : result;
}

}  // namespace console
