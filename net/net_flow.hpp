#pragma once
// Measures how many bytes per second the watched process (the streaming player) sends and
// receives: its sockets come from the socket tables, their byte counts from the sniffer.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/logger.hpp"
#include "foundation/scheduler.hpp"
#include "net/packet_sniffer.hpp"
#include "net/socket_watcher.hpp"

namespace net {

struct net_flow_timing_t {
    std::chrono::milliseconds absent_retry{2000};  // while the player is not running
    std::chrono::milliseconds pass{5000};
    std::chrono::milliseconds first_sweep{30000};
    std::chrono::milliseconds sweep{20000};
    std::chrono::milliseconds keep{10000};  // records unseen for longer are swept
};

class net_flow_t {
public:
    struct process_fns_t {
        std::function<std::uint32_t(const std::string&)> find_pid;  // 0 when none runs
        std::function<std::string(std::uint32_t)> name_of;
        std::function<bool(std::uint32_t)> can_query;
    };
    using timing_t = net_flow_timing_t;
    using tick_fn_t = std::function<std::uint64_t()>;  // milliseconds

    struct record_t {
        std::string process_name;
        std::uint32_t pid = 0;
        std::string state_text;
        std::string protocol_text;
        std::uint64_t last_seen = 0;
        watched_socket_t conn;     // the socket as the table names it
        watched_socket_t counted;  // the sniffer's entry: cumulative counters, a UDP socket's peer
        std::string local_text;
        std::string remote_text;
        std::uint32_t window_up = 0;
        std::uint32_t window_down = 0;
    };

    net_flow_t(logger::log_fn_t log, task::scheduler_t& scheduler, std::string watched_name,
               process_fns_t process, timing_t timing = {}, tick_fn_t tick = {},
               std::size_t sniffer_bound = connection_table_t::default_bound);
    ~net_flow_t();
    net_flow_t(const net_flow_t&) = delete;
    net_flow_t& operator=(const net_flow_t&) = delete;

    bool start();
    void stop();

    // (up, down) in bytes per second of the watched process.
    std::optional<std::pair<float, float>> rates() const;

    // The steps of the monitor, reachable for tests.
    void update_record(const watched_socket_t& conn);
    void compute_rates();
    void sweep();
    std::vector<record_t> records() const;
    packet_sniffer_t& sniffer() { return *sniffer_; }

private:
    logger::log_fn_t log_;
    task::scheduler_t& scheduler_;
    std::string watched_name_;
    process_fns_t process_;
    timing_t timing_;
    tick_fn_t tick_;
    std::unique_ptr<packet_sniffer_t> sniffer_;
    std::unique_ptr<socket_watcher_t> connection_;
    // The sweep task runs on the scheduler's thread and may outlive this object there.
    struct sweep_guard_t {
        std::mutex mutex;
        net_flow_t* owner = nullptr;
    };
    std::shared_ptr<sweep_guard_t> sweep_guard_;

    mutable std::mutex rates_mutex_;
    std::map<std::string, std::pair<float, float>> rates_;
    mutable std::mutex records_mutex_;
    std::map<std::string, std::vector<record_t>> records_;
};

}  // namespace net
