#pragma once
// Facts about this machine that the pages and start-up ask for: system version, MAC number.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// The kernel release's major.minor stands in for the Windows version numbers.
struct kernel_version_t {
    unsigned major = 0;
    unsigned minor = 0;
};

// "6.1.0-18-amd64" gives 6.1; text without a leading number gives 0.0.
kernel_version_t parse_kernel_release(std::string_view release);
kernel_version_t kernel_version();

// True when the kernel release is at least 6.0; older systems enable the debug privilege
// before starting or ending processes.
bool is_vista_or_later();

// "system version: 6.1 application version: 1.0.1.0" for the running executable, in code
// page 936.
std::string system_version_text();

// A network interface as the machine's address and MAC number see it.
struct interface_address_t {
    unsigned index = 0;
    bool loopback = false;
    std::vector<std::uint8_t> hardware_address;
    // Up with its link running.
    bool up = false;
    // Its first IPv4 address as text; empty when it has none.
    std::string ipv4;
};

// The interface the machine is known by (its "ip" and "mac"): the first by index that is up,
// not loopback, and has an IPv4 address and a six-byte hardware address; without one, the
// first non-loopback interface with a six-byte address, whatever its state.
std::optional<interface_address_t> known_interface(std::vector<interface_address_t> interfaces);

// This machine's interfaces; nullopt, errno set, when they cannot be listed.
std::optional<std::vector<interface_address_t>> machine_interfaces();

// The six bytes as one big-endian number in decimal: 00-1A-2B-3C-4D-5E gives "112394521950".
std::string mac_number_text(const std::vector<std::uint8_t>& address);

// From the known_interface(); without one the text is the error code ENODEV in decimal.
std::string mac_text_of(std::vector<interface_address_t> interfaces);

// mac_text_of() this machine's interfaces; when they cannot be listed, errno in decimal.
std::string mac_text();

}  // namespace tovik
