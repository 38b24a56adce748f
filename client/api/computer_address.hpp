#pragma once
// The machine's address as the pages know it: the IPv4 address of the interface it is known by.
#include <string>
#include <vector>

#include "foundation/machine_facts.hpp"

namespace tovik {

// The known_interface()'s first IPv4 address; "0.0.0.0" when that interface has none (only a
// down or unaddressed one was found); empty without such an interface.
std::string computer_ip_text_of(const std::vector<interface_address_t>& interfaces);

// computer_ip_text_of() this machine's interfaces; empty when they cannot be listed.
std::string computer_ip_text();

}  // namespace tovik
