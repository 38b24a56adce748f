/*
 * Checks that the process traffic monitor turns captured UDP bytes into per-second rates that add
 * back up to exactly what was sent. The test process plays the watched program: its process
 * functions map the name "stand_in_player" to this pid and back. SetUp starts the scheduler before
 * it builds the monitor and waits until the sniffer captures. TearDown destroys the monitor before
 * it stops the scheduler. exchange() moves a known number of bytes each way between two loopback
 * sockets. logged_bytes() multiplies each logged up/down rate by the pass length and sums the
 * results, so the test can compare totals instead of timing-dependent rates.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/net_flow.hpp"

namespace net {
namespace {

using namespace std::chrono_literals;

template <class F>
bool wait_until(F condition, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// Port 0 is left in local, so the kernel picks a free port; name_of reads it back.
int udp_socket(const char* ip) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &local.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    return fd;
}

sockaddr_in name_of(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return address;
}

// This test process stands in for the player: its first UDP socket talks to a peer on
// another loopback address, so the capture sees its traffic in both directions.
class traffic_rates_test : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "capturing packets needs root";
        }
        player_ = udp_socket("127.0.0.1");
        peer_ = udp_socket("127.0.0.2");
        // The scheduler must be running before the monitor is built on it.
        scheduler_.start();
        net_flow_t::process_fns_t process;
        const auto self = static_cast<std::uint32_t>(getpid());
        // Only the watched name resolves, and only to this process; other names give pid 0.
        process.find_pid = [self](const std::string& name) { return name == watched ? self : 0u; };
        process.name_of = [self](std::uint32_t pid) {
            return pid == self ? std::string(watched) : std::string();
        };
        process.can_query = [](std::uint32_t) { return true; };
        net_flow_timing_t timing;
        // Rates are logged once per pass of 200 ms, and an absent process is looked for again
        // every 20 ms.
        timing.pass = pass;
        timing.absent_retry = 20ms;
        flow_ = std::make_unique<net_flow_t>(
            [this](logger::level_t, const std::string& line) {
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
            },
            scheduler_, watched, process, timing);
        ASSERT_TRUE(flow_->start());
        // start() can succeed before capture begins; traffic sent earlier would go unseen.
        ASSERT_TRUE(wait_until([&] { return flow_->sniffer().capturing() > 0; }));
    }

    void TearDown() override {
        // The monitor is destroyed first, while the scheduler it uses is still alive.
        flow_.reset();
        scheduler_.stop();
        close(player_);
        close(peer_);
    }

    // The player sends up bytes, the peer answers with down bytes.
    void exchange(std::size_t up, std::size_t down) {
        const std::vector<char> out(up, 'u');
        const std::vector<char> back(down, 'd');
        sockaddr_in to_peer = name_of(peer_);
        sockaddr_in to_player = name_of(player_);
        // Each send is followed by a blocking receive, so a datagram has been delivered before the
        // next one is sent.
        sendto(player_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&to_peer),
               sizeof to_peer);
        std::vector<char> buffer(65536);
        recv(peer_, buffer.data(), buffer.size(), 0);
        sendto(peer_, back.data(), back.size(), 0, reinterpret_cast<sockaddr*>(&to_player),
               sizeof to_player);
        recv(player_, buffer.data(), buffer.size(), 0);
    }

    // Bytes the rate lines stand for, over the passes logged so far.
    std::pair<double, double> logged_bytes() {
        std::lock_guard lock(mutex_);
        double up = 0;
        double down = 0;
        const std::string prefix = std::string("the process[") + watched + "]:up= ";
        for (const auto& line : lines_) {
            double line_up = 0;
            double line_down = 0;
            // Only lines for the watched process that parse into both numbers count; for example
            // "up= 5000 bytes/s,down= 15000 bytes/s" adds 1000 and 3000 bytes.
            if (line.starts_with(prefix) &&
                std::sscanf(line.c_str() + prefix.size(), "%lf bytes/s,down= %lf bytes/s", &line_up,
                            &line_down) == 2) {
                up += line_up * seconds;
                down += line_down * seconds;
            }
        }
        return {up, down};
    }

    static constexpr const char* watched = "stand_in_player";
    static constexpr std::chrono::milliseconds pass{200};
    // Must equal pass in seconds, or the summed bytes would be scaled wrongly.
    static constexpr double seconds = 0.2;
    int player_ = -1;
    int peer_ = -1;
    // A scheduler built with nullptr; it is started and stopped by the fixture.
    task::scheduler_t scheduler_{nullptr};
    std::unique_ptr<net_flow_t> flow_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(traffic_rates_test, known_byte_counts_come_back_as_rates) {
    // The first datagram makes the sniffer's entry uncounted; the empty answer adds a packet
    // and no bytes, so whenever the monitor first looked, no byte has gone unreported.
    exchange(10, 0);
    // One record whose down packet count is 1 means the monitor saw the empty answer after the
    // first 10-byte datagram.
    ASSERT_TRUE(wait_until([&] {
        const auto records = flow_->records();
        return records.size() == 1 && records[0].counted.packets_down == 1;
    }));
    const auto records = flow_->records();
    EXPECT_EQ(records[0].protocol_text, "UDP");
    // The record's local port is the player's and its remote port is the peer's, both converted
    // from network order.
    EXPECT_EQ(records[0].conn.local_port, ntohs(name_of(player_).sin_port));
    EXPECT_EQ(records[0].counted.remote_port, ntohs(name_of(peer_).sin_port));
    const auto before = logged_bytes();
    // The 10 bytes sent before the entry was counted must not show in any rate line.
    EXPECT_EQ(before, std::make_pair(0.0, 0.0));

    constexpr int rounds = 50;
    for (int i = 0; i < rounds; ++i) {
        exchange(1000, 3000);
    }
    // 50 rounds of 1000 up and 3000 down give 50000 and 150000 bytes.
    const double want_up = rounds * 1000.0;
    const double want_down = rounds * 3000.0;
    // Waits until the rate lines add up to at least the bytes sent; the message shows how far the
    // sums got.
    ASSERT_TRUE(wait_until([&] {
        const auto now = logged_bytes();
        return now.first - before.first >= want_up && now.second - before.second >= want_down;
    })) << "up "
        << logged_bytes().first - before.first << " down " << logged_bytes().second - before.second;
    // Settled: exactly the bytes sent, nothing counted twice.
    std::this_thread::sleep_for(3 * pass);
    const auto after = logged_bytes();
    // After three more passes, equality rather than at least shows that no byte was counted twice.
    EXPECT_DOUBLE_EQ(after.first - before.first, want_up);
    EXPECT_DOUBLE_EQ(after.second - before.second, want_down);
    // Quiet again: the rates fall back to zero.
    EXPECT_TRUE(wait_until([&] {
        const auto rates = flow_->rates();
        // An empty result from rates() does not count as zero; both rates must really be 0.
        return rates && rates->first == 0.0f && rates->second == 0.0f;
    }));
}

}  // namespace
}  // namespace net
