#include "net/packet_sniffer.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "foundation/log_format.hpp"
#include "net/packet_rule.hpp"

namespace net {

namespace {

// The rule needs the IP header (at most 60 bytes) and the two ports; the lengths come from
// the header, so the rest of each packet is never copied.
constexpr std::size_t snap_length = 128;

// Packets read by one call.
constexpr unsigned capture_batch = 64;

// Bursts of a fast stream must not overflow the capture queue between two reads.
constexpr int capture_buffer = 8 << 20;

// Loopback shows every packet twice, leaving and arriving: the kernel drops the leaving copy,
// so it neither fills the queue nor gets counted.
bool drop_outgoing_copies(int fd) {
    sock_filter code[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_PKTTYPE)},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, PACKET_OUTGOING},
        {BPF_RET | BPF_K, 0, 0, 0},
        {BPF_RET | BPF_K, 0, 0, static_cast<std::uint32_t>(snap_length)},
    };
    sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

}  // namespace

packet_sniffer_t::packet_sniffer_t(logger::log_fn_t log, std::size_t bound)
    : log_(std::move(log)), table_(bound), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

packet_sniffer_t::~packet_sniffer_t() {
    stop_ = true;
    // Never read, so it stays readable and wakes every capture thread.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wake_fd_.get(), &one, sizeof one);
    for (auto& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void packet_sniffer_t::start() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        log_format(log_, logger::level_t::warning, "sniffer: no interface list, errno=%d", errno);
        return;
    }
    std::vector<std::uint32_t> addrs;
    std::vector<interface_t> interfaces;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        addrs.push_back(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
        const unsigned index = if_nametoindex(it->ifa_name);
        if (index != 0 && std::none_of(interfaces.begin(), interfaces.end(),
                                       [&](const interface_t& i) { return i.index == index; })) {
            interfaces.push_back({it->ifa_name, index, (it->ifa_flags & IFF_LOOPBACK) != 0});
        }
    }
    freeifaddrs(list);
    set_local_addresses(std::move(addrs));
    // Sockets are opened here, so that every failure is logged before start returns.
    for (auto& interface : interfaces) {
        tovik::unique_fd_t fd = open_capture(interface);
        if (fd) {
            ++capturing_;
            threads_.emplace_back([this, interface, fd = std::move(fd)]() mutable {
                capture(interface, std::move(fd));
            });
        }
    }
}

tovik::unique_fd_t packet_sniffer_t::open_capture(const interface_t& interface) {
    tovik::unique_fd_t owned(socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP)));
    const int fd = owned.get();
    if (fd < 0) {
        log_format(log_, logger::level_t::warning, "sniffer: no capture on %s, errno=%d",
                   interface.name, errno);
        return {};
    }
    sockaddr_ll bind_to{};
    bind_to.sll_family = AF_PACKET;
    bind_to.sll_protocol = htons(ETH_P_IP);
    bind_to.sll_ifindex = static_cast<int>(interface.index);
    if (bind(fd, reinterpret_cast<sockaddr*>(&bind_to), sizeof bind_to) != 0) {
        log_format(log_, logger::level_t::warning, "sniffer: cannot bind to %s, errno=%d",
                   interface.name, errno);
        return {};
    }
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &capture_buffer, sizeof capture_buffer) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &capture_buffer, sizeof capture_buffer);
    }
    if (interface.loopback && !drop_outgoing_copies(fd)) {
        log_format(log_, logger::level_t::warning, "sniffer: no filter on %s, errno=%d",
                   interface.name, errno);
    }
    return owned;
}

void packet_sniffer_t::capture(interface_t interface, tovik::unique_fd_t owned) {
    const int fd = owned.get();
    // Each wake-up reads all that is queued, up to a batch per call: other programs' busy
    // connections then cost a call per batch rather than a poll and a read per packet.
    std::array<std::array<std::uint8_t, snap_length>, capture_batch> buffers{};
    std::array<sockaddr_ll, capture_batch> senders{};
    std::array<iovec, capture_batch> pieces{};
    std::array<mmsghdr, capture_batch> messages{};
    while (!stop_) {
        // The wake descriptor ends the wait at once when the sniffer goes.
        pollfd ready[2] = {{fd, POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
        if (poll(ready, 2, wake_fd_ ? -1 : 100) <= 0 || (ready[0].revents & POLLIN) == 0) {
            continue;
        }
        int got = 0;
        do {
            for (std::size_t i = 0; i < capture_batch; ++i) {
                pieces[i] = {buffers[i].data(), snap_length};
                messages[i] = {};
                messages[i].msg_hdr.msg_name = &senders[i];
                messages[i].msg_hdr.msg_namelen = sizeof senders[i];
                messages[i].msg_hdr.msg_iov = &pieces[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            got = recvmmsg(fd, messages.data(), capture_batch, MSG_DONTWAIT, nullptr);
            for (int i = 0; i < got; ++i) {
                // Copies that came before the filter was attached.
                if (interface.loopback && senders[i].sll_pkttype == PACKET_OUTGOING) {
                    continue;
                }
                on_packet(
                    {buffers[i].data(), std::min<std::size_t>(messages[i].msg_len, snap_length)});
            }
        } while (got == static_cast<int>(capture_batch) && !stop_);
    }
    --capturing_;
}

void packet_sniffer_t::on_packet(std::span<const std::uint8_t> packet) {
    std::optional<packet_fact_t> fact;
    {
        std::lock_guard lock(addr_mutex_);
        fact = read_packet(packet, local_addrs_);
    }
    if (!fact) {
        return;
    }
    std::lock_guard lock(list_mutex_);
    table_.count(*fact);
}

bool packet_sniffer_t::lookup(watched_socket_t& query) {
    std::lock_guard lock(list_mutex_);
    return table_.lookup(query);
}

void packet_sniffer_t::remove(const watched_socket_t& conn) {
    std::lock_guard lock(list_mutex_);
    table_.remove(conn);
}

void packet_sniffer_t::set_local_addresses(std::vector<std::uint32_t> addrs) {
    std::lock_guard lock(addr_mutex_);
    local_addrs_ = std::move(addrs);
}

std::vector<std::uint32_t> packet_sniffer_t::local_addresses() const {
    std::lock_guard lock(addr_mutex_);
    return local_addrs_;
}

std::size_t packet_sniffer_t::connection_count() const {
    std::lock_guard lock(list_mutex_);
    return table_.size();
}

}  // namespace net
