#pragma once
// One IPv4 route of the machine, with the fields of MIB_IPFORWARDROW. Addresses are in
// network byte order, as the route table carries them.
#include <cstdint>
#include <string>

namespace machine {

// Route types and the protocols that made a route, as Windows numbers them.
enum RouteType : uint32_t { kRouteOther = 1, kRouteInvalid = 2, kRouteDirect = 3, kRouteIndirect = 4 };
enum RouteProtocol : uint32_t { kProtoOther = 1, kProtoLocal = 2, kProtoNetMgmt = 3 };

struct Route {
  uint32_t destination = 0;
  uint32_t mask = 0;
  uint32_t policy = 0;
  uint32_t nextHop = 0;
  uint32_t interfaceIndex = 0;
  uint32_t type = kRouteIndirect;
  uint32_t protocol = kProtoNetMgmt;
  uint32_t age = 0;
  uint32_t nextHopAS = 0;
  uint32_t metric1 = 0;
  uint32_t metric2 = 0xFFFFFFFF;  // -1: metric not used
  uint32_t metric3 = 0xFFFFFFFF;
  uint32_t metric4 = 0xFFFFFFFF;
  uint32_t metric5 = 0xFFFFFFFF;

  // A route set through network management (what the route-metric change may alter);
  // a next hop of 0.0.0.0 makes it a direct route.
  static Route Make(const std::string& destination, const std::string& mask,
                    const std::string& nextHop, uint32_t interfaceIndex, uint32_t metric);
};

// Dotted-decimal text to a network-order address; false for anything else.
bool ParseIpv4(const std::string& text, uint32_t* address);
uint32_t Ipv4(const std::string& text);  // throws std::invalid_argument on bad text
std::string Ipv4Text(uint32_t address);

}  // namespace machine
