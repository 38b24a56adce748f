#pragma once
// The loop of the thread that owns the windows: posted tasks, timers and watched descriptors.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/unique_fd.hpp"

namespace window {

class event_loop_t {
public:
    using task_t = std::function<void()>;
    using timer_id_t = std::uint64_t;

    event_loop_t();
    event_loop_t(const event_loop_t&) = delete;
    event_loop_t& operator=(const event_loop_t&) = delete;

    // Any thread. Tasks run on the loop thread in the order they were posted.
    void post(task_t task);
    // Any thread. run() returns code once the task being run (if any) has finished.
    void quit(int code);

    // Runs on the calling thread, which becomes the loop thread, until quit().
    int run();
    // A nested loop for modal windows: runs until done() holds or quit() was asked (false then;
    // the outer run() ends too).
    bool run_until(const std::function<bool()>& done);
    bool quitting() const;
    // True on the thread running the loop, or on the constructing thread before it runs.
    bool on_loop_thread() const;

    // Loop thread only. A timer fires every period until removed; the first firing is one
    // period from now.
    timer_id_t add_timer(std::chrono::milliseconds period, task_t on_fire);
    void remove_timer(timer_id_t id);
    // Loop thread only. on_readable runs whenever fd is readable (or hung up).
    void watch(int fd, task_t on_readable);
    void unwatch(int fd);
    // Loop thread only. Runs before every wait: a backend flushes its output and drains events
    // its library has already read from the descriptor, which poll() would not report.
    void set_before_wait(task_t hook);

private:
    struct timer_t {
        std::chrono::steady_clock::time_point due;
        std::chrono::milliseconds period;
        task_t on_fire;
    };

    // One round of work, then a wait unless done() already holds.
    void turn(const std::function<bool()>& done);
    // Each is true when it ran anything.
    bool run_tasks();
    bool run_due_timers();
    int wait_timeout_ms() const;

    tovik::unique_fd_t wake_fd_;
    mutable std::mutex mutex_;
    std::deque<task_t> tasks_;
    bool quit_asked_ = false;
    int quit_code_ = 0;
    std::thread::id owner_;
    std::map<timer_id_t, timer_t> timers_;
    timer_id_t next_timer_ = 1;
    std::map<int, task_t> watched_;
    task_t before_wait_;
};

}  // namespace window
