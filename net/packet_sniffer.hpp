#pragma once
// Counts the bytes and packets of every IPv4 connection of this machine, from one packet
// capture per interface. Knows nothing of processes: the traffic monitor asks it for the
// counters of the sockets it watches and tells it when one is gone.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "foundation/logger.hpp"
#include "foundation/unique_fd.hpp"
#include "net/connection_table.hpp"
#include "net/watched_socket.hpp"

namespace net {

class packet_sniffer_t {
public:
    explicit packet_sniffer_t(logger::log_fn_t log,
                              std::size_t bound = connection_table_t::default_bound);
    ~packet_sniffer_t();
    packet_sniffer_t(const packet_sniffer_t&) = delete;
    packet_sniffer_t& operator=(const packet_sniffer_t&) = delete;

    // Records the IPv4 addresses of the interfaces once and starts one capture thread per
    // interface that has one. Without the right to capture the threads end at once and the
    // counters stay 0.
    void start();

    bool lookup(watched_socket_t& query);
    void remove(const watched_socket_t& conn);

    // The per-packet path of the capture threads: one IPv4 packet, link header removed.
    void on_packet(std::span<const std::uint8_t> packet);

    // The list the direction rule uses; tests set it without capturing.
    void set_local_addresses(std::vector<std::uint32_t> addrs);
    std::vector<std::uint32_t> local_addresses() const;
    // Capture threads reading.
    int capturing() const { return capturing_; }
    std::size_t connection_count() const;

private:
    struct interface_t {
        std::string name;
        unsigned index = 0;
        bool loopback = false;
    };
    // The interface's capture socket; empty (logged) without the right to capture there.
    tovik::unique_fd_t open_capture(const interface_t& interface);
    void capture(interface_t interface, tovik::unique_fd_t owned);

    logger::log_fn_t log_;
    std::atomic<bool> stop_{false};
    std::atomic<int> capturing_{0};
    mutable std::mutex addr_mutex_;
    std::vector<std::uint32_t> local_addrs_;
    mutable std::mutex list_mutex_;
    connection_table_t table_;
    // Wakes the capture threads at once when the sniffer goes.
    tovik::unique_fd_t wake_fd_;
    std::vector<std::thread> threads_;
};

}  // namespace net
