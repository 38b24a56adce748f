#pragma once
// The sniffer's counted connections: hashed by connection, so the cost per packet does not
// grow with the number of connections, and bounded, so a busy machine cannot grow it forever.
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "net/packet_rule.hpp"
#include "net/watched_socket.hpp"

namespace net {

class connection_table_t {
public:
    // Enough for every ephemeral port of a busy machine several times over.
    static constexpr std::size_t default_bound = 65536;

    explicit connection_table_t(std::size_t bound = default_bound);

    // A TCP packet counts on the entry of its four-tuple, a UDP packet on the entry of its
    // local endpoint (whose peer it updates). A packet that finds no entry creates one and
    // is not counted.
    void count(const packet_fact_t& packet);

    // TCP matches protocol and four-tuple; UDP matches the local port only and also hands
    // back the entry's local address and peer. A found entry is kept until removed: the caller
    // watches it.
    bool lookup(watched_socket_t& query);

    // Only with protocol, both addresses and both ports non-zero.
    void remove(const watched_socket_t& conn);

    std::size_t size() const { return recent_.size() + watched_.size(); }
    std::size_t bound() const { return bound_; }

private:
    struct entry_t {
        watched_socket_t conn;
        bool watched = false;
    };
    using list_t = std::list<entry_t>;
    using entry_it = list_t::iterator;

    struct tcp_key_t {
        std::uint32_t local_addr;
        std::uint32_t remote_addr;
        std::uint16_t local_port;
        std::uint16_t remote_port;
        bool operator==(const tcp_key_t&) const = default;
    };
    struct tcp_hash_t {
        std::size_t operator()(const tcp_key_t& key) const;
    };
    static std::uint64_t udp_key(std::uint32_t local_addr, std::uint16_t local_port) {
        return (static_cast<std::uint64_t>(local_addr) << 16) | local_port;
    }

    entry_it insert(const packet_fact_t& packet);
    void erase(entry_it it);
    void touch(entry_it it);

    std::size_t bound_;
    // Unwatched entries, most recently counted first; the last one goes when the bound is hit.
    list_t recent_;
    list_t watched_;
    std::unordered_map<tcp_key_t, entry_it, tcp_hash_t> tcp_;
    std::unordered_map<std::uint64_t, entry_it> udp_;
    // Entries of each UDP local port in creation order, for the port-only lookup.
    std::unordered_map<std::uint16_t, std::vector<entry_it>> udp_ports_;
};

}  // namespace net
