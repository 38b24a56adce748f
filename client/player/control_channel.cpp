/*
 * Runs a loopback TCP server for the player process. start binds the first free port from
 * first_channel_port on, and a receive thread polls an eventfd for wake-ups, the listener and
 * every connection. Bytes go through each connection's packet reader, and whole packets are
 * dispatched outside the table lock into delay, status, idle-time and quality-report state or
 * events. table_mutex_ guards the connection map and state_mutex_ guards the port, status and idle
 * time; where both are held, state_mutex_ is taken first. Connections lost while running reach
 * report_loss only after the table lock is released.
 */
#include "client/player/control_channel.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "client/player/send_whole.hpp"
#include "foundation/json_text.hpp"
#include "foundation/log_format.hpp"

namespace tovik::player {
namespace {

using logger::level_t;
using namespace std::chrono_literals;

constexpr int listen_backlog = 5;
// The receive thread notices a quit at least this often even without a wake-up.
constexpr int poll_timeout_ms = 1000;
// Receives per connection and wake-up, so that one busy player cannot starve the others.
constexpr int reads_per_wake = 64;
// Another process may take a port between the table check and the bind.
constexpr int bind_attempts = 64;
// With check_interval this lets stop_player wait about 31 × 100 ms, some 3.1 s, for the player to
// exit after the quit request.
constexpr int quit_checks = 31;
constexpr auto check_interval = 100ms;
// How long a packet may wait for room in a player's socket before the connection is dropped.
constexpr auto send_patience = 1000ms;
// Rests of the listener after accepting failed for lack of resources: doubled up to the last.
constexpr auto first_accept_pause = 50ms;
constexpr auto longest_accept_pause = 1000ms;

// Shortages of descriptors, buffers or memory, which make accept fail again at once while they
// last.
bool is_resource_error(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

// input_limit_ is built from log_ and limits_, so both must be declared ahead of it; input_log_ is
// the rate-limited log used for what arrives from the sockets.
control_channel_t::control_channel_t(logger::log_fn_t log, channel_events_t events,
                                     channel_system_t system, channel_limits_t limits)
    : log_(std::move(log)),
      events_(std::move(events)),
      system_(std::move(system)),
      limits_(limits),
      input_limit_(log_, limits_.input_lines_per_window, limits_.input_log_window),
      input_log_(input_limit_.log_fn()) {
    // Without a commit hook, quality reports are delivered at once on the thread that received
    // them.
    if (!system_.commit) {
        system_.commit = [](std::function<void()> task) { task(); };
    }
}

control_channel_t::~control_channel_t() {
    stop();
}

void control_channel_t::start() {
    log_format(log_, level_t::trace, "local server start...");
    // A second start while the thread runs, or a failed bind, does nothing.
    if (thread_.joinable() || !open_listener()) {
        return;
    }
    wake_fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    log_format(log_, level_t::info, "local_svr start[%s] ok", port());
    // Cleared before the thread starts, so a flag left by an earlier stop does not end the new
    // loop at once.
    quit_ = false;
    thread_ = std::thread([this] { serve(); });
}

bool control_channel_t::open_listener() {
    // Falls back to the loopback when the configured text is not a dotted IPv4 address.
    in_addr listen_on{htonl(INADDR_LOOPBACK)};
    if (system_.listen_address &&
        ::inet_pton(AF_INET, system_.listen_address().c_str(), &listen_on) != 1) {
        listen_on.s_addr = htonl(INADDR_LOOPBACK);
    }
    std::uint16_t port = first_channel_port;
    // Every attempt tries the next port; for example, if first_channel_port and the port after it
    // are reported listening, the first attempt binds two above it.
    for (int attempt = 0; attempt < bind_attempts; ++attempt, ++port) {
        // Neither this loop nor a retry below moves past 65535, so the 16-bit counter never wraps.
        while (port < 0xFFFF && system_.port_listening && system_.port_listening(port)) {
            ++port;
        }
        unique_fd_t listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const int fd = listener.get();
        if (fd < 0) {
            log_format(log_, level_t::error, "bind socket  fail!err=%d", errno);
            return false;
        }
        // Lets a restarted client reuse its port while old connections linger in TIME_WAIT.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr = listen_on;
        address.sin_port = htons(port);
        // A taken port moves on to the next attempt, and the failed socket closes as listener goes
        // out of scope.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            if (error == EADDRINUSE && port < 0xFFFF) {
                continue;
            }
            log_format(log_, level_t::error, "bind socket  fail!err=%d", error);
            return false;
        }
        if (::listen(fd, listen_backlog) != 0) {
            const int error = errno;
            // Two sockets may bind one port while neither listens; the other listened first.
            if (error == EADDRINUSE && port < 0xFFFF) {
                continue;
            }
            log_format(log_, level_t::error, "listen socket fail!err=%d", error);
            return false;
        }
        // Held under state_mutex_, as port() may read port_ from another thread.
        std::lock_guard state(state_mutex_);
        listen_fd_ = std::move(listener);
        port_ = port;
        return true;
    }
    log_format(log_, level_t::error, "bind socket  fail!err=%d", EADDRINUSE);
    return false;
}

void control_channel_t::stop() {
    if (!thread_.joinable()) {
        return;
    }
    log_format(log_, level_t::trace, "local server stop");
    // closing_ is set first, so any disconnection the thread sees from here on counts as expected.
    closing_ = true;
    quit_ = true;
    const std::uint64_t one = 1;
    // The eventfd write wakes poll at once instead of after up to poll_timeout_ms.
    [[maybe_unused]] const auto written = ::write(wake_fd_.get(), &one, sizeof one);
    thread_.join();
    // After the join no other thread touches the table; the losses are collected but reported to
    // nobody.
    std::vector<connection_loss_t> losses;
    close_all(losses);
    listen_fd_.reset();
    wake_fd_.reset();
}

// Shuts the sockets down under the table lock and records each as a loss with true in its first
// flag, as every closure made from this side does; the caller reports them.
void control_channel_t::close_all(std::vector<connection_loss_t>& losses) {
    std::lock_guard table(table_mutex_);
    for (const auto& [fd, connection] : connections_) {
        ::shutdown(fd, SHUT_RDWR);
        losses.push_back({true, connection.player});
    }
    connections_.clear();
}

// closing_ is raised under state_mutex_, the same lock send_command holds, before the table is
// emptied.
void control_channel_t::close_connections() {
    std::vector<connection_loss_t> losses;
    {
        std::lock_guard state(state_mutex_);
        closing_ = true;
        close_all(losses);
    }
    for (const auto& loss : losses) {
        report_loss(loss);
    }
    // Cleared here, not by the receive thread, so that no stale flag hides a later crash.
    closing_ = false;
}

std::uint16_t control_channel_t::port() const {
    std::lock_guard state(state_mutex_);
    return port_;
}

// The idle time is reset under the lock because dispatch writes it from the receive thread.
void control_channel_t::reset_player_state() {
    delay_ = 0.0f;
    std::lock_guard state(state_mutex_);
    no_op_time_ = Json::Value(0);
}

Json::Value control_channel_t::no_op_time() const {
    std::lock_guard state(state_mutex_);
    return no_op_time_;
}

Json::Value control_channel_t::last_status() const {
    std::lock_guard state(state_mutex_);
    return last_status_;
}

std::size_t control_channel_t::connection_count() const {
    std::lock_guard table(table_mutex_);
    return connections_.size();
}

// The packet is built once and written to each connection in turn while the table lock is held;
// each write may wait up to send_patience, and a failed write drops that connection.
void control_channel_t::send(std::uint16_t type, std::string_view text) {
    const std::string packet = make_packet(type, text);
    std::vector<connection_loss_t> losses;
    {
        std::lock_guard table(table_mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            const int error = send_whole(it->first, packet, send_patience);
            if (error == 0) {
                log_format(log_, level_t::debug, "send msg to varnel ok:%s", bytes_as_text(packet));
                ++it;
                continue;
            }
            log_format(log_, level_t::error, "send msg to varnel err:%d", error);
            // Part of the packet may be in the stream: what followed it would be misread.
            losses.push_back({true, it->second.player});
            it = connections_.erase(it);
        }
    }
    for (const auto& loss : losses) {
        report_loss(loss);
    }
}

// Holds state_mutex_ around the whole send, so state_mutex_ is always taken before table_mutex_.
void control_channel_t::send_command(std::uint16_t type, std::string_view text) {
    std::lock_guard state(state_mutex_);
    send(type, text);
}

// Sends quit, checks up to 31 times 100 ms apart while the player still runs, drops every
// connection, waits 100 ms more, then kills a player that is still running. Without a
// player_running hook running() is false, so no wait happens and kill_player is never called.
std::string control_channel_t::stop_player() {
    // The player's own disconnect after the quit request is expected, not a crash.
    closing_ = true;
    send_command(packet_type::quit, "");
    const auto running = [this] { return system_.player_running && system_.player_running(); };
    for (int check = 0; check < quit_checks && running(); ++check) {
        system_.sleep(check_interval);
    }
    close_connections();
    system_.sleep(check_interval);
    if (running() && system_.kill_player) {
        system_.kill_player();
    }
    return {};
}

void control_channel_t::serve() {
    std::vector<pollfd> fds;
    // Each pass first closes stalled connections and caps the timeout by the time until the next
    // stall: with a 5 s stall_timeout and a packet half read 4.2 s ago, poll waits 800 ms.
    while (!quit_) {
        input_limit_.tick();
        int timeout_ms = static_cast<int>(
            std::min<std::chrono::milliseconds::rep>(poll_timeout_ms, close_stalled().count()));
        const auto now = std::chrono::steady_clock::now();
        const bool resting = now < accept_resumes_;
        // While accepting rests, the timeout shrinks further, so the loop returns to the listener
        // when the rest ends.
        if (resting) {
            const auto rest =
                std::chrono::ceil<std::chrono::milliseconds>(accept_resumes_ - now).count();
            timeout_ms = std::min<int>(timeout_ms, static_cast<int>(rest));
        }
        // A resting listener is left out (fd -1), so its pending connection does not wake us.
        fds.assign({{wake_fd_.get(), POLLIN, 0}, {resting ? -1 : listen_fd_.get(), POLLIN, 0}});
        {
            std::lock_guard table(table_mutex_);
            for (const auto& [fd, connection] : connections_) {
                fds.push_back({fd, POLLIN, 0});
            }
        }
        // Slot 0 is the eventfd and slot 1 the listener, with connections from slot 2 on; poll
        // ignores a negative fd.
        if (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
            if (errno == EINTR) {
                continue;
            }
            log_format(log_, level_t::warning, "select socket over");
            return;
        }
        // A stop wakes poll through the eventfd and ends the loop here without handling any event.
        if (quit_) {
            return;
        }
        if (fds[1].revents & POLLIN) {
            accept_one();
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            // Any event, hang-up and error included, goes to receive, which looks the fd up again
            // since it may have been closed meanwhile.
            if (fds[i].revents != 0) {
                receive(fds[i].fd);
            }
        }
    }
}

void control_channel_t::accept_one() {
    const int fd = ::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
            return;  // the peer gave up before we took it
        }
        if (!is_resource_error(error)) {
            log_format(input_log_, level_t::warning, "recv a vialed socket!");
            return;
        }
        // Out of descriptors the listener stays readable: trying again at once would spin and
        // flood the log. One line per shortage, then rests that grow while it lasts.
        if (accept_pause_.count() == 0) {
            log_format(input_log_, level_t::warning, "recv a vialed socket!");
        }
        // The rest doubles from 50 ms: 50, 100, 200, 400, 800, then 1000 ms while the shortage
        // lasts; 2 * 0 clamps to 50 for the first rest.
        accept_pause_ = std::clamp<std::chrono::milliseconds>(2 * accept_pause_, first_accept_pause,
                                                              longest_accept_pause);
        accept_resumes_ = std::chrono::steady_clock::now() + accept_pause_;
        return;
    }
    // A success ends the shortage, so the next shortage is logged again and rests from 50 ms.
    accept_pause_ = std::chrono::milliseconds(0);
    bool player = true;
    // Without the hook, or when it throws, the peer counts as the player.
    if (system_.is_player_connection) {
        try {
            player = system_.is_player_connection(fd);
        } catch (const std::exception& e) {
            log_format(input_log_, level_t::debug, "cannot tell the peer of socket %d: %s", fd,
                       e.what());
        }
    }
    std::vector<connection_loss_t> losses;
    bool admitted = false;
    {
        std::lock_guard table(table_mutex_);
        admitted = make_room(player, losses);
        if (admitted) {
            connection_t& connection = connections_[fd];
            connection.socket.reset(fd);
            connection.player = player;
            // The running count gives each connection its age for make_room's eviction.
            connection.order = ++accepted_;
            connection.last_receive = std::chrono::steady_clock::now();
        }
    }
    for (const auto& loss : losses) {
        report_loss(loss);
    }
    // A refused socket was never in the table, so it is closed here; the log shows the limit,
    // which the open count has reached.
    if (!admitted) {
        ::close(fd);
        log_format(input_log_, level_t::warning, "refused socket:%d, %d connections open", fd,
                   limits_.max_connections);
        return;
    }
    log_format(input_log_, level_t::debug, "add new socket:%d", fd);
    if (events_.connection_state) {
        events_.connection_state(true);
    }
}

// Called under the table lock. Below the limit anything is admitted; at the limit only the player
// is, by evicting the oldest non-player connection, and the player is refused when every open
// connection is the player's. At a limit of 4 with non-player connections ordered 3, 5, 6 and 9,
// the player's arrival evicts number 3.
bool control_channel_t::make_room(bool player, std::vector<connection_loss_t>& losses) {
    if (connections_.size() < limits_.max_connections) {
        return true;
    }
    // The player's connection takes the place of the oldest one that is not the player's.
    auto oldest = connections_.end();
    for (auto it = connections_.begin(); player && it != connections_.end(); ++it) {
        if (!it->second.player &&
            (oldest == connections_.end() || it->second.order < oldest->second.order)) {
            oldest = it;
        }
    }
    if (oldest == connections_.end()) {
        return false;
    }
    ::shutdown(oldest->first, SHUT_RDWR);
    // The evicted connection is never the player's, hence false in the second flag.
    losses.push_back({true, false});
    connections_.erase(oldest);
    return true;
}

// Drops connections that stopped mid-packet for stall_timeout or longer, and returns the time
// until the next one would, capped at one hour, which is also the answer when none is waiting;
// connections between packets never stall.
std::chrono::milliseconds control_channel_t::close_stalled() {
    struct stalled_t {
        int fd;
        packet_reader_t::pending_t pending;
        std::string bytes;
        connection_loss_t loss;
    };
    std::vector<stalled_t> stalled;
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::duration::max();
    {
        std::lock_guard table(table_mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            const connection_t& connection = it->second;
            const auto waited = now - connection.last_receive;
            if (!connection.reader.mid_packet()) {
                ++it;
            } else if (waited < limits_.stall_timeout) {
                next = std::min(next, limits_.stall_timeout - waited);
                ++it;
            } else {
                // The pending state and its text are copied under the lock, since the reader goes
                // with the erased entry.
                const auto pending = connection.reader.pending();
                stalled.push_back(
                    {it->first, pending, bytes_as_text(pending.bytes), {true, connection.player}});
                ::shutdown(it->first, SHUT_RDWR);
                it = connections_.erase(it);
            }
        }
    }
    for (const auto& connection : stalled) {
        log_unfinished(connection.pending, connection.bytes, connection.fd, 0, ETIMEDOUT);
        report_loss(connection.loss);
    }
    // Rounded up, so poll does not wake just before the deadline and find nothing stalled.
    return std::chrono::ceil<std::chrono::milliseconds>(
        std::min<std::chrono::steady_clock::duration>(next, std::chrono::hours(1)));
}

void control_channel_t::log_unfinished(const packet_reader_t::pending_t& pending,
                                       const std::string& bytes, int fd, ssize_t result,
                                       int error) {
    // A pending count of 0 means no byte of the header or body arrived; otherwise the log shows
    // expected against received bytes. result and error are the recv values, or 0 and ETIMEDOUT
    // from close_stalled.
    if (pending.received == 0) {
        log_format(input_log_, level_t::error,
                   pending.in_body ? "recv data failed with len[%d], error:[%d]"
                                   : "recv head failed with len[%d], error:[%d]",
                   result, error);
    } else {
        log_format(input_log_, level_t::error,
                   pending.in_body
                       ? "NOT enouph data length recv expect:[%d] but [%d], cli[%d] socket "
                         "quit! buf:[%s]"
                       : "NOT enouph head length recv expect:[%d] but [%d], cli[%d] socket "
                         "quit! buf:[%s]",
                   pending.expected, pending.received, fd, bytes);
    }
}

void control_channel_t::receive(int fd) {
    std::vector<received_t> packets;
    bool lost = false;
    connection_loss_t loss;
    ssize_t result = 0;
    int error = 0;
    packet_reader_t::pending_t pending;
    std::string pending_bytes;
    {
        std::lock_guard table(table_mutex_);
        const auto found = connections_.find(fd);
        if (found == connections_.end()) {
            return;  // closed by the client meanwhile
        }
        packet_reader_t& reader = found->second.reader;
        found->second.last_receive = std::chrono::steady_clock::now();
        // At most reads_per_wake receives per call, and several whole packets may complete within
        // one call.
        for (int read = 0; read < reads_per_wake; ++read) {
            const auto space = reader.space();
            result = ::recv(fd, space.data(), space.size(), 0);
            // An interrupted receive is retried but still counts against the limit.
            if (result < 0 && errno == EINTR) {
                continue;
            }
            if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            // 0 is the peer's orderly close and is recorded with error 0; either way the
            // connection leaves the table.
            if (result <= 0) {
                error = result < 0 ? errno : 0;
                pending = reader.pending();
                pending_bytes = bytes_as_text(pending.bytes);
                lost = true;
                // Read under the table's lock, so a close by the client cannot slip between.
                loss = {closing_, found->second.player};
                connections_.erase(found);
                break;
            }
            switch (reader.received(static_cast<std::size_t>(result))) {
                case packet_reader_t::outcome_t::packet:
                    // Copied into strings so they can be dispatched after the lock is released.
                    packets.push_back({false, reader.type(), std::string(reader.body())});
                    break;
                case packet_reader_t::outcome_t::bad_header:
                    packets.push_back({true, 0, std::string(reader.header_bytes())});
                    break;
                case packet_reader_t::outcome_t::more:
                    break;
            }
        }
    }
    // Dispatch runs outside the table lock, so a handler that sends does not take the table lock a
    // second time.
    for (const auto& packet : packets) {
        if (packet.bad_header) {
            log_format(input_log_, level_t::error, "head recv error, origin buf [%s]",
                       bytes_as_text(packet.bytes));
        } else {
            dispatch(packet.type, packet.bytes);
        }
    }
    if (!lost) {
        return;
    }
    log_unfinished(pending, pending_bytes, fd, result, error);
    report_loss(loss);
}

void control_channel_t::report_loss(const connection_loss_t& loss) {
    if (events_.connection_lost) {
        events_.connection_lost(loss);
    }
    if (events_.connection_state) {
        events_.connection_state(false);
    }
    delay_ = 0.0f;
}

// Reports are coalesced: dispatch stores the newest and schedules a commit only when none is
// pending. The task takes whatever report is newest at that point and clears the flag, so reports
// arriving in between replace one another.
void control_channel_t::commit_quality_report() {
    try {
        // Copies, not this: the task may outlive a stopping channel. Nobody waits for its
        // result, so a failure is logged where it happens.
        system_.commit([slot = quality_, deliver = events_.quality_report, log = log_] {
            std::string report;
            {
                std::lock_guard lock(slot->mutex);
                report = std::move(slot->report);
                slot->committed = false;
            }
            if (!deliver) {
                log_format(log, level_t::error, "empty notify browser handler");
                return;
            }
            try {
                deliver(report);
            } catch (const std::exception& e) {
                log_format(log, level_t::error, "quality report failed: %s", e.what());
            }
        });
    } catch (...) {
        // A commit hook that throws leaves no task, so the flag is cleared for the next report to
        // schedule one, and the error goes on to dispatch, which logs it.
        std::lock_guard slot(quality_->mutex);
        quality_->committed = false;
        throw;
    }
}

void control_channel_t::dispatch(std::uint16_t type, std::string_view body) {
    try {
        Json::Value root;
        // The asInt, asFloat and asString calls throw on members they cannot convert, such as an
        // object for Status; the catch at the end logs that at debug and drops the packet.
        switch (type) {
            case packet_type::delay:
                // A body that is not JSON sets the delay to -1.
                delay_ = parse_json(body, root) ? root["Delay"].asFloat() : -1.0f;
                break;
            case packet_type::status:
                if (parse_json(body, root)) {
                    // connected_ follows Status; the event is stored under state_mutex_ and passed
                    // on after the lock is released.
                    connected_ = root["Status"].asInt() != 0;
                    Json::Value event(Json::objectValue);
                    event["status"] = root["Status"].asInt();
                    event["retry"] = root["Retry"].asInt();
                    event["msg"] = root["MSG"].asString();
                    {
                        std::lock_guard state(state_mutex_);
                        last_status_ = event;
                    }
                    if (events_.status) {
                        events_.status(event);
                    }
                }
                break;
            case packet_type::no_op_time:
                if (parse_json(body, root)) {
                    // A missing member reads as 0.
                    Json::Value idle(root["no_op_time"].asInt());
                    std::lock_guard state(state_mutex_);
                    no_op_time_ = idle;
                }
                break;
            case packet_type::quality_report:
                if (parse_json(body, root)) {
                    bool commit = false;
                    {
                        std::lock_guard slot(quality_->mutex);
                        quality_->report.assign(body);
                        // exchange reports whether a commit was pending and marks one pending in
                        // the same locked step.
                        commit = !std::exchange(quality_->committed, true);
                    }
                    if (commit) {
                        commit_quality_report();
                    }
                } else {
                    log_format(input_log_, level_t::warning,
                               "recv QUALITY_REPORT cannot parse json[%s], %s", type, body);
                }
                break;
            default:
                log_format(input_log_, level_t::debug, "recv an unknow pack[%d][%s]", type, body);
                break;
        }
    } catch (const std::exception& e) {
        log_format(input_log_, level_t::debug, "parse [%d] pack catch:%s", type, e.what());
    }
}

}  // namespace tovik::player
