#pragma once
// Facts about this machine that the pages and start-up ask for: system version, MAC number.
#include <cstdint>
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

// A network interface as the MAC number sees it.
struct interface_address_t {
    unsigned index = 0;
    bool loopback = false;
    std::vector<std::uint8_t> hardware_address;
};

// The six bytes as one big-endian number in decimal: 00-1A-2B-3C-4D-5E gives "112394521950".
std::string mac_number_text(const std::vector<std::uint8_t>& address);

// From the first non-loopback interface (by index) with a six-byte address; without one the
// text is the error code ENODEV in decimal.
std::string mac_text_of(std::vector<interface_address_t> interfaces);

// mac_text_of() this machine's interfaces; when they cannot be listed, errno in decimal.
std::string mac_text();

}  // namespace tovik
