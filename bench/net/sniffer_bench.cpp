// Packets per second through the sniffer's per-packet path with 10,000 tracked connections:
// our hashed table against a linear list searched from the front for every packet, both
// behind the same packet reading and locks, in the same run.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "net/packet_rule.hpp"
#include "net/packet_sniffer.hpp"
#include "tests/net/packet_builder.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
using packet_t = std::vector<std::uint8_t>;

// The peer: every packet walks the list until its connection is found, appending when none is.
class linear_list_t {
public:
    void set_local_addresses(std::vector<std::uint32_t> addrs) { addrs_ = std::move(addrs); }

    // The packet is read under the address lock, as the sniffer does, and then the list is walked
    // under its own lock. With 10,000 entries, a random packet scans about 5,000 of them on
    // average.
    void on_packet(std::span<const std::uint8_t> packet) {
        std::optional<net::packet_fact_t> fact;
        {
            std::lock_guard lock(addr_mutex_);
            fact = net::read_packet(packet, addrs_);
        }
        if (!fact) {
            return;
        }
        std::lock_guard lock(list_mutex_);
        for (auto& entry : list_) {
            // A UDP entry matches on protocol and local address and port alone. TCP also needs the
            // remote address and port, so each TCP connection gets its own entry.
            const bool same =
                entry.protocol == fact->protocol && entry.local_addr == fact->local_addr &&
                entry.local_port == fact->local_port &&
                (fact->protocol == net::protocol_udp || (entry.remote_addr == fact->remote_addr &&
                                                         entry.remote_port == fact->remote_port));
            if (same) {
                if (fact->direction == net::direction_t::up) {
                    entry.bytes_up += fact->payload;
                    ++entry.packets_up;
                } else {
                    entry.bytes_down += fact->payload;
                    ++entry.packets_down;
                }
                return;
            }
        }
        // With no match, the packet becomes a new entry, but this first packet's payload is not
        // added to its counts.
        net::watched_socket_t entry;
        entry.protocol = fact->protocol;
        entry.local_addr = fact->local_addr;
        entry.remote_addr = fact->remote_addr;
        entry.local_port = fact->local_port;
        entry.remote_port = fact->remote_port;
        list_.push_back(entry);
    }

    // Matches on all five fields whatever the protocol, and copies back only the byte counts.
    bool lookup(net::watched_socket_t& query) {
        std::lock_guard lock(list_mutex_);
        for (const auto& entry : list_) {
            if (entry.protocol == query.protocol && entry.local_addr == query.local_addr &&
                entry.remote_addr == query.remote_addr && entry.local_port == query.local_port &&
                entry.remote_port == query.remote_port) {
                query.bytes_up = entry.bytes_up;
                query.bytes_down = entry.bytes_down;
                return true;
            }
        }
        return false;
    }

private:
    std::mutex addr_mutex_;
    std::vector<std::uint32_t> addrs_;
    std::mutex list_mutex_;
    std::vector<net::watched_socket_t> list_;
};

struct connection_t {
    std::string remote;
    std::uint16_t local_port;
};

// Runs the stream through the path for at least min_time; packets per second.
template <class Path>
double packets_per_second(Path& path, const std::vector<packet_t>& stream,
                          std::chrono::milliseconds min_time) {
    std::size_t sent = 0;
    const auto start = clock_type::now();
    auto now = start;
    while (now - start < min_time) {
        // Packets go through in batches of 1024 between clock reads, so reading the clock adds
        // little to the figure. The index wraps over the stream by modulo.
        for (std::size_t i = 0; i < 1024; ++i) {
            path.on_packet(stream[sent % stream.size()]);
            ++sent;
        }
        now = clock_type::now();
    }
    // Divides by the measured time, which runs somewhat past min_time.
    return static_cast<double>(sent) / std::chrono::duration<double>(now - start).count();
}

}  // namespace

int main() {
    constexpr int tracked = 10000;
    const std::vector<std::uint32_t> locals = {net::test::addr("10.0.0.5"),
                                               net::test::addr("127.0.0.1")};
    std::vector<connection_t> connections;
    for (int i = 0; i < tracked; ++i) {
        connections.push_back({"93.184." + std::to_string(i / 250) + "." + std::to_string(i % 250),
                               static_cast<std::uint16_t>(20000 + i)});
    }
    auto packet_of = [](const connection_t& c, bool up) {
        net::test::packet_fields_t fields;
        fields.protocol = net::protocol_tcp;
        // The pointers point into the strings held by connections, which live until main returns.
        fields.source = up ? "10.0.0.5" : c.remote.c_str();
        fields.destination = up ? c.remote.c_str() : "10.0.0.5";
        fields.source_port = up ? c.local_port : 443;
        fields.destination_port = up ? 443 : c.local_port;
        fields.total_length = 1500;
        return net::test::make_packet(fields);
    };
    // A stream that visits the tracked connections in random order, both directions.
    std::mt19937 random(7);
    // The fixed seed 7 gives the same stream on every run.
    std::uniform_int_distribution<int> pick(0, tracked - 1);
    std::vector<packet_t> stream;
    // 65,536 packets, up on even indices and down on odd ones, so each connection appears about
    // 6.5 times.
    for (int i = 0; i < 65536; ++i) {
        stream.push_back(
            packet_of(connections[static_cast<std::size_t>(pick(random))], i % 2 == 0));
    }

    net::packet_sniffer_t hashed(nullptr);
    linear_list_t linear;
    hashed.set_local_addresses(locals);
    linear.set_local_addresses(locals);
    // One up packet per connection seeds both paths, so all 10,000 are tracked before timing and
    // the stream only finds existing entries.
    for (const auto& c : connections) {
        const auto first = packet_of(c, true);
        hashed.on_packet(first);
        linear.on_packet(first);
    }

    // The linear list is timed first, then the hashed table, each over the same stream for 2 s.
    const double linear_rate = packets_per_second(linear, stream, std::chrono::milliseconds(2000));
    const double hashed_rate = packets_per_second(hashed, stream, std::chrono::milliseconds(2000));

    // Both paths must count alike: fresh copies fed the same stream once agree on every
    // connection.
    net::packet_sniffer_t hashed_check(nullptr);
    linear_list_t linear_check;
    hashed_check.set_local_addresses(locals);
    linear_check.set_local_addresses(locals);
    // The copies are fresh because the timed paths made different numbers of passes over the
    // stream, so their counts cannot be compared.
    for (const auto& c : connections) {
        hashed_check.on_packet(packet_of(c, true));
        linear_check.on_packet(packet_of(c, true));
    }
    for (const auto& packet : stream) {
        hashed_check.on_packet(packet);
        linear_check.on_packet(packet);
    }
    int differ = 0;
    for (const auto& c : connections) {
        net::watched_socket_t a;
        a.protocol = net::protocol_tcp;
        a.local_addr = net::test::addr("10.0.0.5");
        a.remote_addr = net::test::addr(c.remote.c_str());
        a.local_port = c.local_port;
        // Port 443 is the server side that packet_of gives every connection.
        a.remote_port = 443;
        net::watched_socket_t b = a;
        // A connection counts as differing when either path cannot find it or their byte counts
        // disagree.
        if (!hashed_check.lookup(a) || !linear_check.lookup(b) || a.bytes_up != b.bytes_up ||
            a.bytes_down != b.bytes_down) {
            ++differ;
        }
    }

    std::printf("tracked connections: %d (hashed table bound %zu)\n", tracked,
                net::connection_table_t::default_bound);
    std::printf("linear list (peer): %12.0f packets/s\n", linear_rate);
    std::printf("hashed table (ours): %12.0f packets/s\n", hashed_rate);
    std::printf("ratio hashed/linear: %.1f\n", hashed_rate / linear_rate);
    std::printf("connections counted differently by the two paths: %d\n", differ);
    // Exits with 1 when any connection differs or the timed hashed table does not hold exactly
    // 10,000 connections.
    return differ == 0 && hashed.connection_count() == static_cast<std::size_t>(tracked) ? 0 : 1;
}
