#pragma once
// Watches the sockets of one process by name: every pass it reports the process's TCP sockets
// (all but TIME WAIT) and its first UDP socket, waits, and reports the end of the pass.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "net/watched_socket.hpp"

namespace net {

class socket_watcher_t {
public:
    using conn_fn_t = std::function<void(const watched_socket_t&)>;
    using pass_fn_t = std::function<void()>;
    using find_pid_fn_t = std::function<std::uint32_t(const std::string&)>;
    using read_table_fn_t = std::function<std::string(std::uint8_t protocol)>;

    struct timing_t {
        std::chrono::milliseconds absent_retry{2000};  // while the process is not running
        std::chrono::milliseconds pass{5000};
    };

    // Tables default to /proc/net/tcp and /proc/net/udp.
    socket_watcher_t(std::string watched_name, find_pid_fn_t find_pid, timing_t timing,
                     read_table_fn_t read_table = {});
    ~socket_watcher_t();
    socket_watcher_t(const socket_watcher_t&) = delete;
    socket_watcher_t& operator=(const socket_watcher_t&) = delete;

    // Called on the monitor thread; set before start.
    void set_callbacks(conn_fn_t on_tcp, conn_fn_t on_udp, pass_fn_t on_pass);
    // Called on the monitor thread when a pass finds no such process.
    void set_absent_callback(pass_fn_t on_absent) { on_absent_ = std::move(on_absent); }
    void start();
    void stop();

    // One table scan of a process: its TCP callbacks in table order, then its first UDP.
    void scan(std::uint32_t pid);

    std::uint32_t watched_pid() const { return pid_; }
    bool ready() const { return ready_; }

private:
    void run();
    // False when stop was asked during the wait.
    bool wait(std::chrono::milliseconds duration);

    std::string watched_name_;
    find_pid_fn_t find_pid_;
    timing_t timing_;
    read_table_fn_t read_table_;
    conn_fn_t on_tcp_;
    conn_fn_t on_udp_;
    pass_fn_t on_pass_;
    pass_fn_t on_absent_;
    std::atomic<bool> ready_{false};
    std::atomic<std::uint32_t> pid_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace net
