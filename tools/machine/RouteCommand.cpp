// route print, add, delete and change over the machine's IPv4 route table.
#include <machine/MachineDirectory.h>
#include <machine/Route.h>
#include <machine/RouteTable.h>

#include <arpa/inet.h>

#include <cstdio>
#include <iostream>

#include "Console.h"

namespace console {
namespace {

using machine::Route;

constexpr const char* kRule = "===========================================================================\n";

// A route counts as direct by its type or by a zero next hop; Print shows such routes as
// "On-link".
bool IsDirect(const Route& route) { return route.type == machine::kRouteDirect || route.nextHop == 0; }

// The interface's own address, as a directly attached route of it carries it; "if N" when
// the table has none.
std::string InterfaceText(uint32_t interfaceIndex, const std::vector<Route>& routes) {
  for (const Route& route : routes)
    if (route.interfaceIndex == interfaceIndex && IsDirect(route) && route.nextHop != 0)
      return machine::Ipv4Text(route.nextHop);
  return "if " + std::to_string(interfaceIndex);
}

// Rows keep table order in right-aligned columns of 17, 17, 17, 16 and 7 characters. The
// persistent section always shows None.
void Print(const std::vector<Route>& routes, std::ostream& out) {
  out << kRule << "IPv4 Route Table\n" << kRule << "Active Routes:\n";
  out << "Network Destination        Netmask          Gateway       Interface  Metric\n";
  for (const Route& route : routes) {
    std::string gateway = IsDirect(route) ? "On-link" : machine::Ipv4Text(route.nextHop);
    char line[128];
    std::snprintf(line, sizeof line, "%17s%17s%17s%16s%7u\n", machine::Ipv4Text(route.destination).c_str(),
                  machine::Ipv4Text(route.mask).c_str(), gateway.c_str(),
                  InterfaceText(route.interfaceIndex, routes).c_str(), route.metric1);
    out << line;
  }
  out << kRule << "Persistent Routes:\n  None\n";
}

// DEST [mask MASK] [GATEWAY] [metric N] [if N], as route reads them.
struct RouteArgs {
  uint32_t destination = 0, mask = 0xFFFFFFFF, gateway = 0, metric = 0, interfaceIndex = 0;
  bool hasMask = false, hasGateway = false, hasMetric = false, hasInterface = false;
};

bool Parse(const Args& args, RouteArgs* parsed) {
  if (args.size() < 2 || !machine::ParseIpv4(args[1], &parsed->destination)) return false;
  for (size_t i = 2; i < args.size(); ++i) {
    bool more = i + 1 < args.size();
    if (Same(args[i], "mask") && more) {
      if (!machine::ParseIpv4(args[++i], &parsed->mask)) return false;
      parsed->hasMask = true;
    } else if (Same(args[i], "metric") && more) {
      if (!ParseNumber(args[++i], &parsed->metric) || parsed->metric == 0 || parsed->metric > 9999) return false;
      parsed->hasMetric = true;
    } else if (Same(args[i], "if") && more) {
      if (!ParseNumber(args[++i], &parsed->interfaceIndex)) return false;
      parsed->hasInterface = true;
    } else if (!parsed->hasGateway && machine::ParseIpv4(args[i], &parsed->gateway)) {
      parsed->hasGateway = true;
    } else {
      return false;
    }
  }
  // The destination must lie within its mask.
  return (parsed->destination & ~parsed->mask) == 0;
}

// The interface of the directly attached network that holds the gateway; 0 when none does.
uint32_t InterfaceFor(uint32_t gateway, const std::vector<Route>& routes) {
  for (const Route& route : routes)
    if (IsDirect(route) && route.mask != 0 && (gateway & route.mask) == route.destination)
      return route.interfaceIndex;
  return 0;
}

// " OK!" after a change, else Windows' message.
int Outcome(const char* refusal, std::ostream& out, std::ostream& err) {
  // A refusal goes to err with exit 1; success prints " OK!" with exit 0.
  if (refusal) {
    err << refusal;
    return 1;
  }
  out << " OK!\n";
  return 0;
}

int Usage(std::ostream& err) {
  err << "Manipulates network routing tables.\n\n"
         "ROUTE PRINT\n"
         "ROUTE ADD destination MASK netmask gateway [METRIC metric] [IF interface]\n"
         "ROUTE CHANGE destination MASK netmask gateway [METRIC metric] [IF interface]\n"
         "ROUTE DELETE destination [MASK netmask] [gateway]\n";
  return 1;
}

// The console's changes read and write the table under one lock, so that two consoles at
// work at once lose none of each other's routes.
int Add(const machine::RouteTable& table, const RouteArgs& a, std::ostream& out, std::ostream& err) {
  const char* refusal = nullptr;
  // Without "if", the interface comes from InterfaceFor, and 0 (no attached network holds the
  // gateway) is refused. Routes to the same destination differing only in gateway or interface are
  // allowed, and the metric defaults to 1. The lambda returns true only after it changed the rows.
  table.Edit([&](std::vector<Route>& routes) {
    uint32_t interfaceIndex = a.hasInterface ? a.interfaceIndex : InterfaceFor(a.gateway, routes);
    if (interfaceIndex == 0) {
      refusal = "The route addition failed: The parameter is incorrect.\n\n";
      return false;
    }
    for (const Route& route : routes) {
      if (route.destination == a.destination && route.mask == a.mask && route.nextHop == a.gateway &&
          route.interfaceIndex == interfaceIndex) {
        refusal = "The route addition failed: The object already exists.\n\n";
        return false;
      }
    }
    routes.push_back(Route::Make(machine::Ipv4Text(a.destination), machine::Ipv4Text(a.mask),
                                 machine::Ipv4Text(a.gateway), interfaceIndex, a.hasMetric ? a.metric : 1));
    return true;
  });
  return Outcome(refusal, out, err);
}

bool Matches(const Route& route, const RouteArgs& a) {
  return route.destination == a.destination && (!a.hasMask || route.mask == a.mask) &&
         (!a.hasGateway || route.nextHop == a.gateway) && (!a.hasInterface || route.interfaceIndex == a.interfaceIndex);
}

int Delete(const machine::RouteTable& table, const RouteArgs& a, std::ostream& out, std::ostream& err) {
  const char* refusal = nullptr;
  table.Edit([&](std::vector<Route>& routes) {
    std::vector<Route> kept;
    for (const Route& route : routes)
      if (!Matches(route, a)) kept.push_back(route);
    // Every matching route is removed at once; when none matched, the rows are left as they were
    // and the command reports not found.
    if (kept.size() == routes.size()) {
      refusal = "The route deletion failed: Element not found.\n\n";
      return false;
    }
    routes = kept;
    return true;
  });
  return Outcome(refusal, out, err);
}

int Change(const machine::RouteTable& table, const RouteArgs& a, std::ostream& out, std::ostream& err) {
  const char* refusal = "The route change failed: Element not found.\n\n";
  table.Edit([&](std::vector<Route>& routes) {
    for (Route& route : routes) {
      if (route.destination != a.destination || route.mask != a.mask) continue;
      if (a.hasInterface && route.interfaceIndex != a.interfaceIndex) continue;
      route.nextHop = a.gateway;
      route.type = a.gateway == 0 ? machine::kRouteDirect : machine::kRouteIndirect;
      if (a.hasMetric) route.metric1 = a.metric;
      refusal = nullptr;
      return true;
    }
    return false;
  });
  return Outcome(refusal, out, err);
}

}  // namespace

// The table is opened for each command. "print" ignores any further arguments; every other verb
// goes through Parse, which reads args[1] as the destination.
int Route(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err);
  machine::RouteTable table(machine::MachineDirectory::Current());
  if (Same(args[0], "print")) {
    Print(table.Rows(), out);
    return 0;
  }
  RouteArgs parsed;
  // A parse failure for add, change or delete names the last argument as the bad one; for any
  // other verb it gives the usage.
  if (!Parse(args, &parsed)) {
    if (!args.empty() && (Same(args[0], "add") || Same(args[0], "change") || Same(args[0], "delete"))) {
      err << "Route: bad argument " << (args.size() > 1 ? args.back() : std::string()) << "\n";
      return 1;
    }
    return Usage(err);
  }
  if (Same(args[0], "add")) {
    // add needs a gateway, change needs a gateway and a mask, and delete needs only the
    // destination; an unknown verb with valid arguments still ends in the usage.
    if (!parsed.hasGateway) return Usage(err);
    return Add(table, parsed, out, err);
  }
  if (Same(args[0], "delete")) return Delete(table, parsed, out, err);
  if (Same(args[0], "change")) {
    if (!parsed.hasGateway || !parsed.hasMask) return Usage(err);
    return Change(table, parsed, out, err);
  }
  return Usage(err);
}

}  // namespace console
