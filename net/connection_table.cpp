/*
 * Counts packets per connection in a table with a size bound. Entries live in two lists, and hash
 * maps point into them by iterator, which stays valid because std::list keeps iterators across
 * splices and erasures of other elements. count finds or creates an entry, insert evicts the least
 * recently counted unwatched entry once the bound is reached, and touch moves a counted entry to
 * the front of recent_. lookup moves an entry into watched_, out of eviction's reach, until remove
 * erases it from every map and its list.
 */
#include "net/connection_table.hpp"

#include <algorithm>

namespace net {

std::size_t connection_table_t::tcp_hash_t::operator()(const tcp_key_t& key) const {
    // The addresses fill the high and low halves of a; the two 16-bit ports fill the low 32 bits
    // of b.
    const std::uint64_t a = (static_cast<std::uint64_t>(key.local_addr) << 32) | key.remote_addr;
    const std::uint64_t b = (static_cast<std::uint64_t>(key.local_port) << 16) | key.remote_port;
    // Multiplicative mixing; ports alone vary most between connections of one host pair.
    std::uint64_t h = a * 0x9e3779b97f4a7c15ull ^ (b + 0x632be59bd9b4e019ull);
    // These shift and multiply rounds spread the product's high bits into the low ones.
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h);
}

// A bound of zero becomes one, so insert always finds room. The reserve is capped at 4096, so the
// default bound of 65536 does not allocate all its buckets up front.
connection_table_t::connection_table_t(std::size_t bound) : bound_(bound == 0 ? 1 : bound) {
    tcp_.reserve(std::min<std::size_t>(bound_, 4096));
}

void connection_table_t::count(const packet_fact_t& packet) {
    entry_it it;
    if (packet.protocol == protocol_tcp) {
        auto found = tcp_.find(
            {packet.local_addr, packet.remote_addr, packet.local_port, packet.remote_port});
        if (found == tcp_.end()) {
            insert(packet);
            return;
        }
        it = found->second;
    } else if (packet.protocol == protocol_udp) {
        auto found = udp_.find(udp_key(packet.local_addr, packet.local_port));
        if (found == udp_.end()) {
            insert(packet);
            return;
        }
        it = found->second;
        // A UDP entry keeps the peer of its latest packet, and remove later matches only that
        // peer.
        it->conn.remote_addr = packet.remote_addr;
        it->conn.remote_port = packet.remote_port;
    } else {
        // Other protocols are neither stored nor counted.
        return;
    }
    if (packet.direction == direction_t::up) {
        it->conn.bytes_up += packet.payload;
        ++it->conn.packets_up;
    } else {
        it->conn.bytes_down += packet.payload;
        ++it->conn.packets_down;
    }
    touch(it);
}

connection_table_t::entry_it connection_table_t::insert(const packet_fact_t& packet) {
    // Only recent_ is evicted from. When every entry is watched, nothing goes and the table grows
    // past its bound.
    if (size() >= bound_ && !recent_.empty()) {
        erase(std::prev(recent_.end()));
    }
    entry_t entry;
    entry.conn.protocol = packet.protocol;
    entry.conn.local_addr = packet.local_addr;
    entry.conn.remote_addr = packet.remote_addr;
    entry.conn.local_port = packet.local_port;
    entry.conn.remote_port = packet.remote_port;
    recent_.push_front(entry);
    entry_it it = recent_.begin();
    if (packet.protocol == protocol_tcp) {
        tcp_.emplace(
            tcp_key_t{packet.local_addr, packet.remote_addr, packet.local_port, packet.remote_port},
            it);
    } else {
        udp_.emplace(udp_key(packet.local_addr, packet.local_port), it);
        // Entries are appended, so the port's front entry is its oldest one, the entry lookup
        // returns.
        udp_ports_[packet.local_port].push_back(it);
    }
    return it;
}

void connection_table_t::erase(entry_it it) {
    // The map entries go first, because conn refers into the list element that the final erase
    // frees.
    const watched_socket_t& conn = it->conn;
    if (conn.protocol == protocol_tcp) {
        tcp_.erase({conn.local_addr, conn.remote_addr, conn.local_port, conn.remote_port});
    } else {
        udp_.erase(udp_key(conn.local_addr, conn.local_port));
        auto port = udp_ports_.find(conn.local_port);
        if (port != udp_ports_.end()) {
            std::erase(port->second, it);
            if (port->second.empty()) {
                udp_ports_.erase(port);
            }
        }
    }
    (it->watched ? watched_ : recent_).erase(it);
}

void connection_table_t::touch(entry_it it) {
    // Watched entries keep their place, and an entry already at the front needs no move.
    if (!it->watched && it != recent_.begin()) {
        recent_.splice(recent_.begin(), recent_, it);
    }
}

bool connection_table_t::lookup(watched_socket_t& query) {
    entry_it it;
    if (query.protocol == protocol_tcp) {
        auto found =
            tcp_.find({query.local_addr, query.remote_addr, query.local_port, query.remote_port});
        if (found == tcp_.end()) {
            return false;
        }
        it = found->second;
    } else if (query.protocol == protocol_udp) {
        auto found = udp_ports_.find(query.local_port);
        if (found == udp_ports_.end()) {
            return false;
        }
        // This is the port's earliest-created remaining entry; other entries on the same port are
        // never reached this way.
        it = found->second.front();
        // The table may name the socket by its wildcard address; removal needs the real one.
        query.local_addr = it->conn.local_addr;
        query.remote_addr = it->conn.remote_addr;
        query.remote_port = it->conn.remote_port;
    } else {
        return false;
    }
    query.bytes_up = it->conn.bytes_up;
    query.bytes_down = it->conn.bytes_down;
    query.packets_up = it->conn.packets_up;
    query.packets_down = it->conn.packets_down;
    // Moving the entry into watched_ takes it out of eviction, and a second lookup leaves it where
    // it is.
    if (!it->watched) {
        it->watched = true;
        watched_.splice(watched_.end(), recent_, it);
    }
    return true;
}

void connection_table_t::remove(const watched_socket_t& conn) {
    // A zero field is taken as an unknown endpoint, so nothing is removed.
    if (conn.protocol == 0 || conn.local_addr == 0 || conn.remote_addr == 0 ||
        conn.local_port == 0 || conn.remote_port == 0) {
        return;
    }
    if (conn.protocol == protocol_tcp) {
        auto found =
            tcp_.find({conn.local_addr, conn.remote_addr, conn.local_port, conn.remote_port});
        if (found != tcp_.end()) {
            erase(found->second);
        }
    } else if (conn.protocol == protocol_udp) {
        auto found = udp_.find(udp_key(conn.local_addr, conn.local_port));
        // The stored peer is the last one counted, so a UDP entry whose peer changed after lookup
        // stays in the table.
        if (found != udp_.end() && found->second->conn.remote_addr == conn.remote_addr &&
            found->second->conn.remote_port == conn.remote_port) {
            erase(found->second);
        }
    }
}

}  // namespace net
