#include "client/api/computer_address.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include <cstring>
#include <optional>

namespace tovik {

std::string computer_ip_text() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return {};
    }
    std::optional<int> first;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        if (link->sll_hatype == ARPHRD_ETHER && link->sll_halen == 6 &&
            (!first || link->sll_ifindex < *first)) {
            first = link->sll_ifindex;
        }
    }
    std::string text;
    if (first) {
        // An adapter without an address reads as the unspecified address.
        text = "0.0.0.0";
        for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
            if (it->ifa_addr != nullptr && it->ifa_addr->sa_family == AF_INET &&
                static_cast<int>(if_nametoindex(it->ifa_name)) == *first) {
                char buffer[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr,
                          buffer, sizeof buffer);
                text = buffer;
                break;
            }
        }
    }
    freeifaddrs(list);
    return text;
}

}  // namespace tovik
