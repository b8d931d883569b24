/*
 * Stores the machine's network adapters in a durable text file: a heading line, one adapter record
 * per line, and one line per failing call. Scalar fields go through the field table, nullable
 * texts are written only when they are not null, and text lists are packed into one
 * comma-separated field each. A file that is empty stands for the two default adapters. Read
 * writes those defaults out on first use, and Update applies a change to the current state or the
 * defaults and writes the result back.
 */
#include <machine/NetworkAdapters.h>

#include <machine/StateFile.h>

#include <sstream>

#include "StateRecord.h"

namespace machine {
namespace {

const char kHeading[] = "# network adapters of the machine: one line each, netEnabled=0 when disabled";

// A list of texts as one field: each escaped, ',' between them.
std::string ListField(const std::vector<std::wstring>& items) {
  std::string field;
  for (const std::wstring& item : items) {
    if (!field.empty()) field += ',';
    // An escaped comma becomes %002C, so the only raw commas left in the field are the separators
    // ParseList splits on.
    for (char c : EscapeWide(item)) field += c == ',' ? std::string("%002C") : std::string(1, c);
  }
  return field;
}

std::vector<std::wstring> ParseList(const std::string& field) {
  std::vector<std::wstring> items;
  std::istringstream in(field);
  std::string item;
  while (std::getline(in, item, ',')) items.push_back(UnescapeWide(item));
  return items;
}

const std::vector<RecordField<NetworkAdapter>>& Fields() {
  static const std::vector<RecordField<NetworkAdapter>> fields = {
      {"index", &NetworkAdapter::index},
      {"connection", &NetworkAdapter::connectionId},
      {"netEnabled", &NetworkAdapter::netEnabled},
      {"enableSupported", &NetworkAdapter::enableSupported},
      {"disableSupported", &NetworkAdapter::disableSupported},
      {"enableReturn", &NetworkAdapter::enableReturn},
      {"disableReturn", &NetworkAdapter::disableReturn},
      {"dhcpEnabled", &NetworkAdapter::dhcpEnabled},
      {"releaseDhcpLeaseReturn", &NetworkAdapter::releaseDhcpLeaseReturn},
      {"enableStaticReturn", &NetworkAdapter::enableStaticReturn},
      {"setDnsServersReturn", &NetworkAdapter::setDnsServersReturn},
  };
  return fields;
}

using NullableField = NullableText NetworkAdapter::*;
using TextList = std::vector<std::wstring> NetworkAdapter::*;
// These members are handled apart from the field table, as absent keys and as lists.
const std::pair<const char*, NullableField> kNullableTexts[] = {
    {"description", &NetworkAdapter::description}, {"mac", &NetworkAdapter::macAddress}};
const std::pair<const char*, TextList> kLists[] = {
    {"ipAddresses", &NetworkAdapter::ipAddresses},
    {"ipSubnets", &NetworkAdapter::ipSubnets},
    {"dnsServers", &NetworkAdapter::dnsServers}};

std::string Format(const NetworkAdapterState& state) {
  std::ostringstream out;
  out << kHeading << "\n";
  for (const NetworkAdapter& adapter : state.adapters) {
    StateRecord record = ToRecord("adapter", adapter, Fields());
    // An absent key stands for null.
    for (const auto& text : kNullableTexts)
      if (!(adapter.*text.second).isNull) record.SetWide(text.first, (adapter.*text.second).text);
    for (const auto& list : kLists) record.fields[list.first] = ListField(adapter.*list.second);
    out << record.Text() << "\n";
  }
  for (const auto& call : state.failingCalls) out << "failing\tcall=" << call.first << "\thr=" << call.second << "\n";
  return out.str();
}

NetworkAdapterState Parse(const std::string& text) {
  NetworkAdapterState state;
  ForEachLine(text, [&](const std::string& line) {
    // The heading is skipped only when the line matches it exactly.
    if (line == kHeading) return;
    StateRecord record = StateRecord::Parse(line);
    if (record.kind == "adapter") {
      NetworkAdapter adapter =
          FromRecord(record, Fields(), {kNullableTexts[0].first, kNullableTexts[1].first, kLists[0].first,
                                        kLists[1].first, kLists[2].first});
      for (const auto& nullable : kNullableTexts)
        if (record.Has(nullable.first)) adapter.*nullable.second = NullableText(record.Wide(nullable.first));
      for (const auto& list : kLists) adapter.*list.second = ParseList(record.Raw(list.first));
      state.adapters.push_back(adapter);
    } else if (record.kind == "failing") {
      record.OnlyKeys({"call", "hr"});
      state.failingCalls[record.Raw("call")] = record.Get<int32_t>("hr", 0);
    } else {
      // Any kind of record not handled above makes the whole text count as damaged.
      throw StoreDamage("a record of no known kind: " + record.kind);
    }
  });
  return state;
}

// The state a file holds; a file not written yet holds the default adapters.
NetworkAdapterState StateOf(const std::string& text) {
  if (!text.empty()) return Parse(text);
  NetworkAdapterState state;
  state.adapters = NetworkAdapterTable::DefaultAdapters();
  return state;
}

}  // namespace

bool NetworkAdapter::operator==(const NetworkAdapter& other) const {
  if (!SameFields(*this, other, Fields())) return false;
  for (const auto& text : kNullableTexts)
    if (this->*text.second != other.*text.second) return false;
  for (const auto& list : kLists)
    if (this->*list.second != other.*list.second) return false;
  return true;
}

// Returns a pointer into the adapters vector, or nullptr when no adapter has that index.
NetworkAdapter* NetworkAdapterState::Find(uint32_t index) {
  for (NetworkAdapter& adapter : adapters)
    if (adapter.index == index) return &adapter;
  return nullptr;
}

namespace {

StateFile TableFile(const std::string& path) {
  // The check only parses the text, so a file that does not parse is rejected; an empty text
  // parses to an empty state.
  return StateFile(path, StateFile::kDurable, [](const std::string& text) { Parse(text); });
}

}  // namespace

NetworkAdapterTable::NetworkAdapterTable(const std::string& machineDirectory)
    : path_(machineDirectory + "/network_adapters.txt") {}

std::vector<NetworkAdapter> NetworkAdapterTable::DefaultAdapters() {
  // The wireless adapter has no addresses, subnets or DNS servers.
  std::vector<NetworkAdapter> adapters(2);
  NetworkAdapter& wired = adapters[0];
  wired.index = 7;
  wired.description = L"Gigabit Ethernet Adapter";
  wired.macAddress = L"02:00:4E:45:54:07";
  wired.connectionId = L"Ethernet";
  wired.ipAddresses = {L"192.168.1.100"};
  wired.ipSubnets = {L"255.255.255.0"};
  wired.dnsServers = {L"192.168.1.1"};
  NetworkAdapter& wireless = adapters[1];
  wireless.index = 12;
  wireless.description = L"Wireless LAN Adapter";
  wireless.macAddress = L"02:00:4E:45:54:0C";
  wireless.connectionId = L"Wi-Fi";
  return adapters;
}

NetworkAdapterState NetworkAdapterTable::Read() const {
  NetworkAdapterState state;
  // The first use writes the defaults, so that the file shows the machine's adapters.
  TableFile(path_).Update([&](std::string& text) {
    bool fresh = text.empty();
    state = StateOf(text);
    if (fresh) text = Format(state);
    // The callback returns true only for an empty file, so an existing file is read and left
    // unchanged.
    return fresh;
  });
  return state;
}

void NetworkAdapterTable::Update(const std::function<void(NetworkAdapterState&)>& change) const {
  TableFile(path_).Update([&](std::string& text) {
    // A change made before the first Read starts from the defaults, not from an empty list.
    NetworkAdapterState state = StateOf(text);
    change(state);
    text = Format(state);
    return true;
  });
}

}  // namespace machine
