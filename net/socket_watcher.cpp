/*
 * Runs a monitor thread that looks up the watched process, scans its sockets and reports them
 * through callbacks. start, stop and the timed waits share mutex_, stop_ and the condition
 * variable.
 */
#include "net/socket_watcher.hpp"

#include <filesystem>

#include "foundation/whole_file.hpp"
#include "net/socket_table.hpp"

namespace net {

namespace {

std::string read_proc_table(std::uint8_t protocol) {
    // Only the IPv4 tables are read unless a reader is passed in.
    return tovik::read_whole_file(protocol == protocol_tcp ? "/proc/net/tcp" : "/proc/net/udp");
}

}  // namespace

socket_watcher_t::socket_watcher_t(std::string watched_name, find_pid_fn_t find_pid,
                                   timing_t timing, read_table_fn_t read_table)
    : watched_name_(std::move(watched_name)),
      find_pid_(std::move(find_pid)),
      timing_(timing),
      read_table_(read_table ? std::move(read_table) : read_proc_table) {
    // Only records whether the TCP table existed at construction; start does not check it.
    ready_ = std::filesystem::exists("/proc/net/tcp");
}

socket_watcher_t::~socket_watcher_t() {
    stop();
}

void socket_watcher_t::set_callbacks(conn_fn_t on_tcp, conn_fn_t on_udp, pass_fn_t on_pass) {
    on_tcp_ = std::move(on_tcp);
    on_udp_ = std::move(on_udp);
    on_pass_ = std::move(on_pass);
}

void socket_watcher_t::start() {
    std::lock_guard lock(mutex_);
    // A second start while the thread exists does nothing. After stop has joined it, start clears
    // stop_ and runs a new thread.
    if (!thread_.joinable()) {
        stop_ = false;
        thread_ = std::thread([this] { run(); });
    }
}

void socket_watcher_t::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // A callback on the monitor thread may call stop; joining is then skipped, because a thread
    // cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

bool socket_watcher_t::wait(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    // The predicate makes a stop_ that was set before the wait began return at once, and it
    // ignores spurious wakeups.
    return !wake_.wait_for(lock, duration, [this] { return stop_; });
}

void socket_watcher_t::run() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) {
                return;
            }
        }
        const std::uint32_t pid = find_pid_ ? find_pid_(watched_name_) : 0;
        // Stored for watched_pid readers on other threads; it is 0 while the process is absent.
        pid_ = pid;
        if (pid == 0) {
            if (on_absent_) {
                on_absent_();
            }
            if (!wait(timing_.absent_retry)) {
                return;
            }
            continue;
        }
        scan(pid);
        if (!wait(timing_.pass)) {
            return;
        }
        // on_pass runs only after the full pass wait, and a stop during that wait skips it.
        if (on_pass_) {
            on_pass_();
        }
    }
}

void socket_watcher_t::scan(std::uint32_t pid) {
    const auto inodes = socket_inodes(pid);
    std::vector<watched_socket_t> tcp;
    for (const auto& conn :
         owned_rows(parse_socket_table(read_table_(protocol_tcp), protocol_tcp), inodes, pid)) {
        if (conn.state != tcp_state_time_wait) {
            tcp.push_back(conn);
        }
    }
    for (const auto& conn : tcp) {
        if (on_tcp_) {
            on_tcp_(conn);
        }
    }
    const auto udp =
        owned_rows(parse_socket_table(read_table_(protocol_udp), protocol_udp), inodes, pid);
    if (!udp.empty() && on_udp_) {
        // Of the UDP sockets, only the first in owned_rows order is reported, the one with the
        // lowest local address and port.
        on_udp_(udp.front());
    }
}

}  // namespace net
