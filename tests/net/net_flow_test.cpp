/*
 * Builds a net_flow_t for the process "Varnel" with injected process lookups, clock and logger,
 * then feeds its sniffer synthetic packets by hand. update_record ties a socket of the player to
 * its sniffer counters, compute_rates turns the bytes counted since the last update into up and
 * down rates and logs them, and sweep drops stale records together with their sniffer entries.
 * start hands retries and periodic sweeps to the scheduler that the fixture starts.
 */
#include "net/net_flow.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/net/packet_builder.hpp"

namespace net {
namespace {

using namespace std::chrono_literals;
using test::addr;
using test::make_packet;

// name_of maps only this pid to "Varnel", the process the flow watches.
constexpr std::uint32_t player_pid = 4242;

// Polls every 5 ms until the condition holds or the limit passes, then checks once more so a
// change during the last sleep still counts.
template <class F>
bool wait_until(F condition, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

class net_flow_test : public ::testing::Test {
protected:
    net_flow_test() : scheduler_([](logger::level_t, const std::string&) {}) { scheduler_.start(); }

    std::unique_ptr<net_flow_t> make_flow(net_flow_timing_t timing = {}) {
        net_flow_t::process_fns_t process;
        // find_pid never finds the player and counts its calls, so started flows keep retrying.
        process.find_pid = [this](const std::string&) {
            ++find_calls_;
            return 0u;
        };
        process.name_of = [](std::uint32_t pid) {
            return pid == player_pid ? std::string("Varnel") : std::string("other");
        };
        // Clearing alive_ makes the process unqueryable, standing in for the player having exited.
        process.can_query = [this](std::uint32_t) { return alive_.load(); };
        auto flow = std::make_unique<net_flow_t>(
            [this](logger::level_t, const std::string& line) {
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
            },
            scheduler_, "Varnel", process, timing, [this] { return tick_.load(); });
        flow->sniffer().set_local_addresses({addr("10.0.0.5")});
        return flow;
    }

    static watched_socket_t player_tcp(std::uint16_t local_port = 50000) {
        watched_socket_t conn;
        conn.protocol = protocol_tcp;
        conn.state = 5;
        conn.local_addr = addr("10.0.0.5");
        conn.remote_addr = addr("93.184.216.34");
        conn.local_port = local_port;
        conn.remote_port = 443;
        conn.pid = player_pid;
        return conn;
    }

    // Down segments carrying bytes of payload in all, 1460 at most each.
    static void receive(packet_sniffer_t& sniffer, std::uint32_t bytes,
                        std::uint16_t local_port = 50000) {
        while (bytes > 0) {
            const std::uint32_t part = std::min<std::uint32_t>(bytes, 1460);
            // Total length is part plus 40 bytes of IPv4 and TCP headers, so the rule reads a
            // payload of exactly part; remote to local makes it a down packet.
            sniffer.on_packet(make_packet({6, "93.184.216.34", "10.0.0.5", 443, local_port,
                                           static_cast<std::uint16_t>(part + 40)}));
            bytes -= part;
        }
    }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    task::scheduler_t scheduler_;
    std::atomic<int> find_calls_{0};
    std::atomic<bool> alive_{true};
    std::atomic<std::uint64_t> tick_{1000};
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(net_flow_test, bytes_of_one_pass_give_the_rate_and_its_log_line) {
    auto flow = make_flow();
    receive(flow->sniffer(), 1);  // creates the sniffer's entry, uncounted
    flow->update_record(player_tcp());
    // 342 segments of 1460 plus one of 680, all counted against the record updated above.
    receive(flow->sniffer(), 500000);
    flow->update_record(player_tcp());
    // The 500000 bytes come out as 100000 bytes/s, a divisor of five under the default timing.
    flow->compute_rates();

    ASSERT_TRUE(flow->rates());
    EXPECT_FLOAT_EQ(flow->rates()->first, 0.0f);
    EXPECT_FLOAT_EQ(flow->rates()->second, 100000.0f);
    const auto logged = lines();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "the process[Varnel]:up= 0.00 bytes/s,down= 100000.00 bytes/s"),
              logged.end());
    ASSERT_EQ(flow->records().size(), 1u);
    EXPECT_EQ(flow->records()[0].protocol_text, "TCP");
    // State 5 is shown as ESTAB.
    EXPECT_EQ(flow->records()[0].state_text, "ESTAB");
    EXPECT_EQ(flow->records()[0].remote_text, "93.184.216.34");

    // A pass that did not refresh the record does not count its old window again.
    flow->compute_rates();
    EXPECT_FLOAT_EQ(flow->rates()->second, 0.0f);
}

TEST_F(net_flow_test, sockets_of_other_processes_make_no_record) {
    auto flow = make_flow();
    watched_socket_t other = player_tcp();
    other.pid = 7;
    // Pid 7 is not the player, so update_record keeps nothing.
    flow->update_record(other);
    EXPECT_TRUE(flow->records().empty());
}

TEST_F(net_flow_test, without_the_player_no_records_and_rates_stay_zero) {
    net_flow_timing_t timing;
    // A short retry lets find_pid be called three times quickly.
    timing.absent_retry = 10ms;
    auto flow = make_flow(timing);
    ASSERT_TRUE(flow->start());
    EXPECT_TRUE(wait_until([&] { return find_calls_ >= 3; }));
    EXPECT_TRUE(flow->records().empty());
    ASSERT_TRUE(flow->rates());
    // Rates exist and are zero even though the player was never found.
    EXPECT_EQ(*flow->rates(), std::make_pair(0.0f, 0.0f));
    flow->stop();
}

TEST_F(net_flow_test, sweep_drops_stale_records_and_their_sniffer_entries) {
    auto flow = make_flow();
    for (std::uint16_t port : {50000, 50001}) {
        receive(flow->sniffer(), 1, port);
    }
    flow->update_record(player_tcp(50000));
    tick_ = 6000;
    flow->update_record(player_tcp(50001));
    // The limit therefore lies above 5001 ms and at most 10001 ms under the default timing.
    tick_ = 11001;  // the first record is 10001 ms old, the second 5001 ms
    flow->sweep();
    ASSERT_EQ(flow->records().size(), 1u);
    EXPECT_EQ(flow->records()[0].conn.local_port, 50001);
    watched_socket_t gone = player_tcp(50000);
    // Dropping a record also drops its entry from the sniffer.
    EXPECT_FALSE(flow->sniffer().lookup(gone));

    alive_ = false;  // the player exited
    flow->sweep();
    // Once the process cannot be queried, sweep clears every record regardless of age.
    EXPECT_TRUE(flow->records().empty());
}

TEST_F(net_flow_test, the_scheduler_runs_the_sweep_repeatedly) {
    net_flow_timing_t timing;
    timing.absent_retry = 10ms;
    timing.first_sweep = 10ms;
    // Short first sweep and period, so the polls below see the sweeps quickly.
    timing.sweep = 10ms;
    auto flow = make_flow(timing);
    ASSERT_TRUE(flow->start());
    flow->update_record(player_tcp(50000));
    // Moving the clock far ahead makes the record stale for the next scheduled sweep.
    tick_ = 100000;
    EXPECT_TRUE(wait_until([&] { return flow->records().empty(); }));
    // Still sweeping after the first run.
    flow->update_record(player_tcp(50001));
    tick_ = 300000;
    EXPECT_TRUE(wait_until([&] { return flow->records().empty(); }));
    flow->stop();
}

}  // namespace
}  // namespace net
