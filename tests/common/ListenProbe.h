#pragma once
// What the kernel says about the listening sockets on a port, and whether a connection from
// another address of this machine reaches them.
#include <string>
#include <vector>

class ListenProbe {
 public:
  struct Listener {
    std::string address;  // dotted IPv4
    unsigned backlog;
  };

  // The listening TCP sockets on port; false when the kernel cannot be asked.
  static bool Find(int port, std::vector<Listener>* found);
  // Connects to port on an IPv4 address of this machine that is not a loopback address and
  // returns 0 or the errno of the refusal; -1 when the machine has no such address.
  static int ConnectFromOtherAddress(int port);
};
