#include "client/api/computer_address.hpp"

namespace tovik {

std::string computer_ip_text_of(const std::vector<interface_address_t>& interfaces) {
    const auto known = known_interface(interfaces);
    if (!known) {
        return {};
    }
    // An adapter without an address reads as the unspecified address.
    return known->ipv4.empty() ? std::string("0.0.0.0") : known->ipv4;
}

std::string computer_ip_text() {
    const auto interfaces = machine_interfaces();
    return interfaces ? computer_ip_text_of(*interfaces) : std::string();
}

}  // namespace tovik
