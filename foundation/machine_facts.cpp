/*
 * Gathers machine facts from the kernel. uname gives the release, which is parsed into
 * major.minor, and /proc/self/exe names the executable whose version is reported. getifaddrs lists
 * the interfaces, which known_interface narrows to one whose hardware address becomes the MAC
 * number. Failures turn into zero versions, empty text or an error number in decimal.
 */
#include "foundation/machine_facts.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <map>

#include "foundation/file_version.hpp"
#include "foundation/text_conversion.hpp"

namespace tovik {
namespace {

const char* read_number(const char* begin, const char* end, unsigned& value) {
    const auto [stop, error] = std::from_chars(begin, end, value);
    // Returns nullptr when no digits start at begin, otherwise the first character after them.
    return error == std::errc() ? stop : nullptr;
}

std::wstring own_executable() {
    std::array<char, 4096> buffer{};
    // Reads one byte short of the buffer. readlink writes no terminator, so length bounds the
    // string, and a failure gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return length > 0 ? utf8_to_wide(std::string(buffer.data(), static_cast<std::size_t>(length)))
                      : std::wstring();
}

}  // namespace

kernel_version_t parse_kernel_release(std::string_view release) {
    kernel_version_t version;
    const char* end = release.data() + release.size();
    const char* at = read_number(release.data(), end, version.major);
    if (at == nullptr) {
        return {};
    }
    // "6.1.0-18-amd64" reads 6, then 1 after the dot; "6" alone or "6.x" keeps minor at 0.
    if (at != end && *at == '.' && read_number(at + 1, end, version.minor) == nullptr) {
        version.minor = 0;
    }
    return version;
}

kernel_version_t kernel_version() {
    utsname names{};
    if (uname(&names) != 0) {
        return {};
    }
    return parse_kernel_release(names.release);
}

bool is_vista_or_later() {
    return kernel_version().major >= 6;
}

std::string system_version_text() {
    const kernel_version_t version = kernel_version();
    return "system version: " + std::to_string(version.major) + "." +
           std::to_string(version.minor) + " " +
           "application version: " + wide_to_cp936(file_version_text(own_executable()));
}

std::string mac_number_text(const std::vector<std::uint8_t>& address) {
    std::uint64_t number = 0;
    for (const std::uint8_t byte : address) {
        // Each byte shifts in below the earlier ones: 01-02 gives 258, and an empty address gives
        // "0".
        number = (number << 8) | byte;
    }
    return std::to_string(number);
}

std::optional<interface_address_t> known_interface(std::vector<interface_address_t> interfaces) {
    // The sort is stable, so interfaces sharing an index keep their list order.
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const auto& a, const auto& b) { return a.index < b.index; });
    const auto with_address = [](const interface_address_t& interface) {
        return !interface.loopback && interface.hardware_address.size() == 6;
    };
    // A down adapter or one without an address says nothing about where this machine is.
    for (const auto& interface : interfaces) {
        if (with_address(interface) && interface.up && !interface.ipv4.empty()) {
            return interface;
        }
    }
    for (const auto& interface : interfaces) {
        if (with_address(interface)) {
            return interface;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<interface_address_t>> machine_interfaces() {
    ifaddrs* list = nullptr;
    // On failure getifaddrs sets errno, which mac_text then reports.
    if (getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    // By name: an interface's link and its addresses are separate entries of the list.
    std::vector<std::pair<std::string, interface_address_t>> links;
    std::map<std::string, std::string> ipv4_by_name;
    for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        if (item->ifa_addr == nullptr) {
            continue;
        }
        if (item->ifa_addr->sa_family == AF_INET) {
            std::array<char, INET_ADDRSTRLEN> text{};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr,
                      text.data(), text.size());
            // try_emplace keeps the first IPv4 address seen for a name.
            ipv4_by_name.try_emplace(item->ifa_name, text.data());
            continue;
        }
        // Only link-layer entries make interfaces. IPv6 and other families are skipped, and a name
        // with an IPv4 address but no link entry is never listed.
        if (item->ifa_addr->sa_family != AF_PACKET) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(item->ifa_addr);
        interface_address_t interface;
        interface.index = static_cast<unsigned>(link->sll_ifindex);
        interface.loopback = (item->ifa_flags & IFF_LOOPBACK) != 0;
        // Up needs both the administrative flag and a running link.
        interface.up = (item->ifa_flags & IFF_UP) != 0 && (item->ifa_flags & IFF_RUNNING) != 0;
        // Clamped to the eight-byte sll_addr field in case sll_halen claims more.
        const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
        interface.hardware_address.assign(link->sll_addr, link->sll_addr + length);
        links.emplace_back(item->ifa_name, std::move(interface));
    }
    // The names were already copied into std::string, so the list can be freed before matching.
    freeifaddrs(list);
    std::vector<interface_address_t> interfaces;
    for (auto& [name, interface] : links) {
        const auto found = ipv4_by_name.find(name);
        if (found != ipv4_by_name.end()) {
            interface.ipv4 = found->second;
        }
        interfaces.push_back(std::move(interface));
    }
    return interfaces;
}

std::string mac_text_of(std::vector<interface_address_t> interfaces) {
    const auto known = known_interface(std::move(interfaces));
    // known_interface takes the list by value, so it is moved in.
    return known ? mac_number_text(known->hardware_address) : std::to_string(ENODEV);
}

std::string mac_text() {
    const auto interfaces = machine_interfaces();
    // errno is read straight after the failed listing, with no call in between to change it.
    return interfaces ? mac_text_of(*interfaces) : std::to_string(errno);
}

}  // namespace tovik
