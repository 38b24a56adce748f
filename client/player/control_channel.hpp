#pragma once
// The client's side of the player control channel: a TCP server the streaming player connects
// to. It keeps the player's latest delay, idle time and status for the commands and hands
// status, connection and quality events to the callbacks its owner binds.
#include <json/value.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/player/packet_reader.hpp"
#include "foundation/logger.hpp"
#include "foundation/logger_rate_limit.hpp"
#include "foundation/unique_fd.hpp"

namespace tovik::player {

// How a connection ended.
struct connection_loss_t {
    bool closed_by_client = false;  // the client closed it itself (restart, quit, failed send)
    bool player = false;            // the player's own connection, not another peer's
};

// Called on the receive thread (quality reports on a worker); they must only queue work.
struct channel_events_t {
    std::function<void(const Json::Value&)> status;  // {"status","retry","msg"}
    std::function<void(const connection_loss_t&)> connection_lost;
    std::function<void(bool connected)> connection_state;
    std::function<void(const std::string&)> quality_report;  // the report's JSON text
};

// What the channel takes from the system; tests replace the waits and the process effects.
struct channel_system_t {
    std::function<bool(std::uint16_t)> port_listening;
    // Whether a process with the player's name runs; ends every such process.
    std::function<bool()> player_running;
    std::function<void()> kill_player;
    std::function<void(std::chrono::milliseconds)> sleep;
    // Runs a task on the worker pool and throws when that pool has stopped; empty: the task
    // runs at once on the receive thread.
    std::function<void(std::function<void()>)> commit;
    // Whether the peer of an accepted connection is the player process; empty: every peer is.
    std::function<bool(int fd)> is_player_connection;
    // The IPv4 address to listen on, asked at start; empty: the loopback address.
    std::function<std::string()> listen_address;
};

// What the channel allows its peers. The player is one process: a handful of connections is
// room enough, and keeps a flood of them from taking the descriptors the page server needs.
struct channel_limits_t {
    std::size_t max_connections = 4;
    // A connection that stops in the middle of a packet for this long is closed.
    std::chrono::milliseconds stall_timeout{5000};
    // Lines about bad input or refused connections, at most this many per window.
    std::size_t input_lines_per_window = 20;
    std::chrono::milliseconds input_log_window{10000};
};

// The first port the channel tries; it moves up past ports already listening.
inline constexpr std::uint16_t first_channel_port = 9990;

class control_channel_t {
public:
    control_channel_t(logger::log_fn_t log, channel_events_t events, channel_system_t system,
                      channel_limits_t limits = {});
    ~control_channel_t();
    control_channel_t(const control_channel_t&) = delete;
    control_channel_t& operator=(const control_channel_t&) = delete;

    void start();
    void stop();
    // Closes every player connection; the losses count as closed by the client.
    void close_connections();
    std::uint16_t port() const;
    void reset_player_state();
    // One packet to every connected player.
    void send(std::uint16_t type, std::string_view text);
    // send under the state lock, as the commands' queue does.
    void send_command(std::uint16_t type, std::string_view text);
    // Asks the player to quit, waits for it, then ends it by name if it still runs.
    std::string stop_player();

    float delay() const { return delay_; }
    Json::Value no_op_time() const;
    bool connected() const { return connected_; }
    // The last status event; null before the first status report.
    Json::Value last_status() const;
    std::size_t connection_count() const;

    // Acts on one received packet, body up to its first NUL.
    void dispatch(std::uint16_t type, std::string_view body);

private:
    struct connection_t {
        unique_fd_t socket;  // closed when the connection leaves the table
        packet_reader_t reader;
        bool player = false;
        std::uint64_t order = 0;  // accepted after every connection with a lower one
        std::chrono::steady_clock::time_point last_receive;
    };
    struct received_t {
        bool bad_header = false;
        std::uint16_t type = 0;
        std::string bytes;  // the body, or the rejected header
    };

    bool open_listener();
    void serve();
    void accept_one();
    // Makes room for a new connection; false when it must be refused. Under the table's mutex.
    bool make_room(bool player, std::vector<connection_loss_t>& losses);
    void receive(int fd);
    // Closes the connections stopped in the middle of a packet; the time until the next one
    // would be due.
    std::chrono::milliseconds close_stalled();
    void log_unfinished(const packet_reader_t::pending_t& pending, const std::string& bytes, int fd,
                        ssize_t result, int error);
    void report_loss(const connection_loss_t& loss);
    // Hands the waiting quality report to the worker pool; throws when the pool has stopped.
    void commit_quality_report();
    // Closes every connection; the losses, all closed by the client, go into losses.
    void close_all(std::vector<connection_loss_t>& losses);

    logger::log_fn_t log_;
    channel_events_t events_;
    channel_system_t system_;
    channel_limits_t limits_;
    logger::rate_limit_t input_limit_;
    logger::log_fn_t input_log_;  // lines the peers' input causes, through input_limit_

    mutable std::mutex table_mutex_;  // the connections; serialises sends
    std::map<int, connection_t> connections_;
    std::uint64_t accepted_ = 0;
    mutable std::mutex state_mutex_;  // no-op time, port, last status, command sends
    std::uint16_t port_ = 0;
    Json::Value no_op_time_{0};
    Json::Value last_status_;

    // The quality report waiting for the worker pool: a newer one takes its place, so a flood
    // of reports holds one task in the pool at a time. Shared with that task.
    struct quality_slot_t {
        std::mutex mutex;
        std::string report;
        bool committed = false;  // a task is queued that takes the report
    };
    std::shared_ptr<quality_slot_t> quality_ = std::make_shared<quality_slot_t>();

    std::atomic<bool> quit_{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> connected_{false};
    std::atomic<float> delay_{0.0f};

    unique_fd_t listen_fd_;
    unique_fd_t wake_fd_;  // wakes the receive thread at once on stop
    // While accepting fails for lack of descriptors or memory, the listener rests.
    std::chrono::steady_clock::time_point accept_resumes_;
    std::chrono::milliseconds accept_pause_{0};
    std::thread thread_;
};

}  // namespace tovik::player
