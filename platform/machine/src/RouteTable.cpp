/*
 * Keeps the machine's IPv4 routing table as text in a durable state file, one route a line. Reads
 * go through RowsOf, which gives three built-in rows when the file is empty and no rows for the
 * "empty" marker. Writes format the rows back and write that marker in place of nothing, so a
 * table emptied on purpose stays empty instead of falling back to the defaults. Edit runs a
 * caller's change on the parsed rows inside the file's Update, and Add and Change are built on
 * Edit.
 */
#include <machine/RouteTable.h>

#include <sstream>

#include "FieldText.h"
#include "WindowsErrors.h"

namespace machine {
namespace {

// One route per line: the fourteen fields in MIB_IPFORWARDROW order, addresses dotted.
std::string Format(const std::vector<Route>& rows) {
  std::ostringstream out;
  for (const Route& r : rows) {
    // The field order must match Parse exactly; the text round-trips only because both walk the
    // fourteen fields in the same order.
    out << Ipv4Text(r.destination) << ' ' << Ipv4Text(r.mask) << ' ' << r.policy << ' '
        << Ipv4Text(r.nextHop) << ' ' << r.interfaceIndex << ' ' << r.type << ' ' << r.protocol
        << ' ' << r.age << ' ' << r.nextHopAS << ' ' << r.metric1 << ' ' << r.metric2 << ' '
        << r.metric3 << ' ' << r.metric4 << ' ' << r.metric5 << '\n';
  }
  return out.str();
}

uint32_t Address(FieldLine& fields) {
  const std::string text = fields.Word();
  uint32_t address;
  // A field that is not a dotted address throws StoreDamage, so damaged text is reported instead
  // of turned into a route.
  if (!ParseIpv4(text, &address)) throw StoreDamage("not an IPv4 address: " + text);
  return address;
}

std::vector<Route> Parse(const std::string& text) {
  std::vector<Route> rows;
  ForEachLine(text, [&](const std::string& line) {
    FieldLine fields(line);
    Route r;
    r.destination = Address(fields);
    r.mask = Address(fields);
    r.policy = fields.Number<uint32_t>();
    r.nextHop = Address(fields);
    for (uint32_t* number : {&r.interfaceIndex, &r.type, &r.protocol, &r.age, &r.nextHopAS, &r.metric1, &r.metric2,
                             &r.metric3, &r.metric4, &r.metric5})
      *number = fields.Number<uint32_t>();
    fields.End();
    rows.push_back(r);
  });
  return rows;
}

constexpr const char* kEmpty = "empty\n";  // a table that a test emptied on purpose

// Empty text means a file never written, so the defaults apply; the marker is needed because
// Format of zero rows would also give empty text and bring the defaults back.
std::vector<Route> RowsOf(const std::string& text) {
  if (text.empty()) return RouteTable::DefaultRows();
  if (text == kEmpty) return {};
  return Parse(text);
}

}  // namespace

RouteTable::RouteTable(const std::string& machineDirectory)
    : file_(machineDirectory + "/routes", StateFile::kDurable, [](const std::string& text) { RowsOf(text); }) {}

std::vector<Route> RouteTable::DefaultRows() {
  Route loopback = Route::Make("127.0.0.0", "255.0.0.0", "127.0.0.1", 1, 306);
  loopback.type = kRouteDirect;
  loopback.protocol = kProtoLocal;
  Route local = Route::Make("192.168.1.0", "255.255.255.0", "192.168.1.100", 11, 281);
  local.type = kRouteDirect;
  local.protocol = kProtoLocal;
  Route gateway = Route::Make("0.0.0.0", "0.0.0.0", "192.168.1.1", 11, 25);
  // The gateway keeps Make's indirect type, since its next hop is nonzero, and keeps Make's
  // protocol; it comes first in the list.
  return {gateway, loopback, local};
}

std::vector<Route> RouteTable::Rows() const { return RowsOf(file_.Read()); }

void RouteTable::Replace(const std::vector<Route>& rows) const {
  file_.Write(rows.empty() ? std::string(kEmpty) : Format(rows));
}

void RouteTable::Edit(const std::function<bool(std::vector<Route>&)>& change) const {
  file_.Update([&](std::string& text) {
    std::vector<Route> rows = RowsOf(text);
    // Returning false tells Update that nothing changed, which Change uses when no row matches.
    if (!change(rows)) return false;
    text = rows.empty() ? std::string(kEmpty) : Format(rows);
    return true;
  });
}

void RouteTable::Add(const Route& route) const {
  Edit([&](std::vector<Route>& rows) {
    rows.push_back(route);
    return true;
  });
}

uint32_t RouteTable::Change(const Route& route) const {
  uint32_t result = error::kInvalidParameter;
  Edit([&](std::vector<Route>& rows) {
    bool interfaceKnown = false;
    for (Route& row : rows) {
      if (row.interfaceIndex != route.interfaceIndex) continue;
      interfaceKnown = true;
      if (row.destination == route.destination && row.mask == route.mask &&
          row.policy == route.policy && row.nextHop == route.nextHop) {
        row = route;
        result = error::kSuccess;
        // Only the first matching row is replaced; returning true makes Edit format and write the
        // rows.
        return true;
      }
    }
    result = interfaceKnown ? error::kInvalidParameter : error::kFileNotFound;
    return false;
  });
  return result;
}

}  // namespace machine
