#include <machine/Route.h>

#include <arpa/inet.h>

#include <stdexcept>

namespace machine {

bool ParseIpv4(const std::string& text, uint32_t* address) {
  in_addr parsed;
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  *address = parsed.s_addr;
  return true;
}

uint32_t Ipv4(const std::string& text) {
  uint32_t address;
  if (!ParseIpv4(text, &address)) throw std::invalid_argument("machine: not an IPv4 address: " + text);
  return address;
}

std::string Ipv4Text(uint32_t address) {
  in_addr value;
  value.s_addr = address;
  char text[INET_ADDRSTRLEN];
  // A failed conversion yields empty text rather than an exception.
  return ::inet_ntop(AF_INET, &value, text, sizeof text) ? text : "";
}

Route Route::Make(const std::string& destination, const std::string& mask,
                  const std::string& nextHop, uint32_t interfaceIndex, uint32_t metric) {
  Route route;
  route.destination = Ipv4(destination);
  route.mask = Ipv4(mask);
  route.nextHop = Ipv4(nextHop);
  route.interfaceIndex = interfaceIndex;
  route.type = route.nextHop == 0 ? kRouteDirect : kRouteIndirect;
  route.metric1 = metric;
  return route;
}

}  // namespace machine
