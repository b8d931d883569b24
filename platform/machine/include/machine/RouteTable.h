#pragma once
// The machine's IPv4 route table, in the order routes were added. A fresh machine has a
// small table: loopback, one local network 192.168.1.0/24 on interface 11 and the default
// route through 192.168.1.1.
#include <machine/Route.h>
#include <machine/StateFile.h>

#include <functional>
#include <vector>

namespace machine {

class RouteTable {
 public:
  explicit RouteTable(const std::string& machineDirectory);

  std::vector<Route> Rows() const;
  void Replace(const std::vector<Route>& rows) const;
  void Add(const Route& route) const;
  // Changes the route that dest, mask, policy, next hop and interface name; returns
  // 0, 2 when no route uses that interface, 87 when no route matches.
  uint32_t Change(const Route& route) const;
  // Reads, changes and writes the table under one lock, so that no other change comes
  // between; nothing is written when change returns false.
  void Edit(const std::function<bool(std::vector<Route>&)>& change) const;

  static std::vector<Route> DefaultRows();

 private:
  StateFile file_;
};

}  // namespace machine
