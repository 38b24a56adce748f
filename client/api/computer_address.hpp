#pragma once
// The machine's address as the pages know it: the IPv4 address of its first Ethernet adapter.
#include <string>

namespace tovik {

// Of the Ethernet interfaces with a six-byte hardware address, the one with the lowest index:
// its first IPv4 address, or "0.0.0.0" when it has none; empty without such an interface.
std::string computer_ip_text();

}  // namespace tovik
