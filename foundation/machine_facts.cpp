#include "foundation/machine_facts.hpp"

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

#include "foundation/file_version.hpp"
#include "foundation/text_conversion.hpp"

namespace tovik {
namespace {

const char* read_number(const char* begin, const char* end, unsigned& value) {
    const auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() ? stop : nullptr;
}

std::wstring own_executable() {
    std::array<char, 4096> buffer{};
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
        number = (number << 8) | byte;
    }
    return std::to_string(number);
}

std::string mac_text_of(std::vector<interface_address_t> interfaces) {
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const auto& a, const auto& b) { return a.index < b.index; });
    for (const auto& interface : interfaces) {
        if (!interface.loopback && interface.hardware_address.size() == 6) {
            return mac_number_text(interface.hardware_address);
        }
    }
    return std::to_string(ENODEV);
}

std::string mac_text() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return std::to_string(errno);
    }
    std::vector<interface_address_t> interfaces;
    for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_PACKET) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(item->ifa_addr);
        interface_address_t interface;
        interface.index = static_cast<unsigned>(link->sll_ifindex);
        interface.loopback = (item->ifa_flags & IFF_LOOPBACK) != 0;
        const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
        interface.hardware_address.assign(link->sll_addr, link->sll_addr + length);
        interfaces.push_back(std::move(interface));
    }
    freeifaddrs(list);
    return mac_text_of(std::move(interfaces));
}

}  // namespace tovik
