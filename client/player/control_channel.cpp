#include "client/player/control_channel.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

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
constexpr int quit_checks = 31;
constexpr auto check_interval = 100ms;

std::uint16_t pool_size() {
    return static_cast<std::uint16_t>(2 * std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

control_channel_t::control_channel_t(logger::log_fn_t log, channel_events_t events,
                                     channel_system_t system)
    : log_(std::move(log)),
      events_(std::move(events)),
      system_(std::move(system)),
      pool_(pool_size()) {
    if (!system_.commit) {
        system_.commit = [this](std::function<void()> task) { pool_.commit(std::move(task)); };
    }
}

control_channel_t::~control_channel_t() {
    stop();
}

void control_channel_t::start() {
    log_format(log_, level_t::trace, "local server start...");
    if (thread_.joinable() || !open_listener()) {
        return;
    }
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    log_format(log_, level_t::info, "local_svr start[%s] ok", port());
    quit_ = false;
    thread_ = std::thread([this] { serve(); });
}

bool control_channel_t::open_listener() {
    std::uint16_t port = first_channel_port;
    for (int attempt = 0; attempt < bind_attempts; ++attempt, ++port) {
        while (port < 0xFFFF && system_.port_listening && system_.port_listening(port)) {
            ++port;
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            log_format(log_, level_t::error, "bind socket  fail!err=%d", errno);
            return false;
        }
        // Lets a restarted client reuse its port while old connections linger in TIME_WAIT.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EADDRINUSE && port < 0xFFFF) {
                continue;
            }
            log_format(log_, level_t::error, "bind socket  fail!err=%d", error);
            return false;
        }
        if (::listen(fd, listen_backlog) != 0) {
            log_format(log_, level_t::error, "listen socket fail!err=%d", errno);
            ::close(fd);
            return false;
        }
        std::lock_guard state(state_mutex_);
        listen_fd_ = fd;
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
    closing_ = true;
    quit_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
    thread_.join();
    close_all();
    ::close(listen_fd_);
    ::close(wake_fd_);
    listen_fd_ = wake_fd_ = -1;
}

std::size_t control_channel_t::close_all() {
    std::lock_guard table(table_mutex_);
    for (const auto& [fd, reader] : connections_) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    const std::size_t closed = connections_.size();
    connections_.clear();
    return closed;
}

void control_channel_t::close_connections() {
    std::size_t closed = 0;
    {
        std::lock_guard state(state_mutex_);
        closing_ = true;
        closed = close_all();
    }
    for (std::size_t i = 0; i < closed; ++i) {
        report_loss(true);
    }
    // Cleared here, not by the receive thread, so that no stale flag hides a later crash.
    closing_ = false;
}

std::uint16_t control_channel_t::port() const {
    std::lock_guard state(state_mutex_);
    return port_;
}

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

void control_channel_t::send(std::uint16_t type, std::string_view text) {
    const std::string packet = make_packet(type, text);
    std::lock_guard table(table_mutex_);
    for (const auto& [fd, reader] : connections_) {
        // MSG_NOSIGNAL: a player that went away must not take the client down with SIGPIPE.
        const ssize_t sent = ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
        if (sent != static_cast<ssize_t>(packet.size())) {
            log_format(log_, level_t::error, "send msg to varnel err:%d",
                       sent < 0 ? errno : EAGAIN);
        } else {
            log_format(log_, level_t::debug, "send msg to varnel ok:%s", bytes_as_text(packet));
        }
    }
}

void control_channel_t::send_command(std::uint16_t type, std::string_view text) {
    std::lock_guard state(state_mutex_);
    send(type, text);
}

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
    while (!quit_) {
        fds.assign({{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}});
        {
            std::lock_guard table(table_mutex_);
            for (const auto& [fd, reader] : connections_) {
                fds.push_back({fd, POLLIN, 0});
            }
        }
        if (::poll(fds.data(), fds.size(), poll_timeout_ms) < 0) {
            if (errno == EINTR) {
                continue;
            }
            log_format(log_, level_t::warning, "select socket over");
            return;
        }
        if (quit_) {
            return;
        }
        if (fds[1].revents & POLLIN) {
            accept_one();
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents != 0) {
                receive(fds[i].fd);
            }
        }
    }
}

void control_channel_t::accept_one() {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        log_format(log_, level_t::warning, "recv a vialed socket!");
        return;
    }
    {
        std::lock_guard table(table_mutex_);
        connections_.try_emplace(fd);
    }
    log_format(log_, level_t::debug, "add new socket:%d", fd);
    if (events_.connection_state) {
        events_.connection_state(true);
    }
}

void control_channel_t::receive(int fd) {
    std::vector<received_t> packets;
    bool lost = false;
    bool closed_by_client = false;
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
        packet_reader_t& reader = found->second;
        for (int read = 0; read < reads_per_wake; ++read) {
            const auto space = reader.space();
            result = ::recv(fd, space.data(), space.size(), 0);
            if (result < 0 && errno == EINTR) {
                continue;
            }
            if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            if (result <= 0) {
                error = result < 0 ? errno : 0;
                pending = reader.pending();
                pending_bytes = bytes_as_text(pending.bytes);
                lost = true;
                // Read under the table's lock, so a close by the client cannot slip between.
                closed_by_client = closing_;
                ::close(fd);
                connections_.erase(found);
                break;
            }
            switch (reader.received(static_cast<std::size_t>(result))) {
                case packet_reader_t::outcome_t::packet:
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
    for (const auto& packet : packets) {
        if (packet.bad_header) {
            log_format(log_, level_t::error, "head recv error, origin buf [%s]",
                       bytes_as_text(packet.bytes));
        } else {
            dispatch(packet.type, packet.bytes);
        }
    }
    if (!lost) {
        return;
    }
    if (pending.received == 0) {
        log_format(log_, level_t::error,
                   pending.in_body ? "recv data failed with len[%d], error:[%d]"
                                   : "recv head failed with len[%d], error:[%d]",
                   result, error);
    } else {
        log_format(log_, level_t::error,
                   pending.in_body
                       ? "NOT enouph data length recv expect:[%d] but [%d], cli[%d] socket "
                         "quit! buf:[%s]"
                       : "NOT enouph head length recv expect:[%d] but [%d], cli[%d] socket "
                         "quit! buf:[%s]",
                   pending.expected, pending.received, fd, pending_bytes);
    }
    report_loss(closed_by_client);
}

void control_channel_t::report_loss(bool closed_by_client) {
    if (events_.connection_lost) {
        events_.connection_lost(closed_by_client);
    }
    if (events_.connection_state) {
        events_.connection_state(false);
    }
    delay_ = 0.0f;
}

void control_channel_t::dispatch(std::uint16_t type, std::string_view body) {
    try {
        Json::Value root;
        switch (type) {
            case packet_type::delay:
                delay_ = parse_json(body, root) ? root["Delay"].asFloat() : -1.0f;
                break;
            case packet_type::status:
                if (parse_json(body, root)) {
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
                    Json::Value idle(root["no_op_time"].asInt());
                    std::lock_guard state(state_mutex_);
                    no_op_time_ = idle;
                }
                break;
            case packet_type::quality_report:
                if (parse_json(body, root)) {
                    // Copies, not this: the task may outlive a stopping channel.
                    system_.commit(
                        [report = std::string(body), deliver = events_.quality_report, log = log_] {
                            if (deliver) {
                                deliver(report);
                            } else {
                                log_format(log, level_t::error, "empty notify browser handler");
                            }
                        });
                } else {
                    log_format(log_, level_t::warning,
                               "recv QUALITY_REPORT cannot parse json[%s], %s", type, body);
                }
                break;
            default:
                log_format(log_, level_t::debug, "recv an unknow pack[%d][%s]", type, body);
                break;
        }
    } catch (const std::exception& e) {
        log_format(log_, level_t::debug, "parse [%d] pack catch:%s", type, e.what());
    }
}

}  // namespace tovik::player
