#pragma once
// The engine's UI thread: runs the posted tasks one at a time, in the order posted. While it
// has none it waits in its idle function, given a descriptor that becomes readable when a task
// is posted (or the loop is told to stop); the engine reads the browser's pipe there, so that a
// message arriving while the thread is idle needs no other thread to wake it.
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/logger.hpp"
#include "foundation/unique_fd.hpp"

namespace engine {

class ui_loop_t {
public:
    // Returns once wake_fd is readable, or earlier, and must not read it; the tasks it posts
    // itself run after it returns.
    using idle_fn_t = std::function<void(int wake_fd)>;

    // An empty idle function only waits for wake_fd.
    explicit ui_loop_t(idle_fn_t idle = {});
    ~ui_loop_t();
    ui_loop_t(const ui_loop_t&) = delete;
    ui_loop_t& operator=(const ui_loop_t&) = delete;

    // A task that throws is reported through log and the loop goes on with the next. False
    // when the thread has no way to be woken.
    bool start(logger::log_fn_t log);
    // Thread-safe; dropped while the loop is not running.
    void push(std::function<void()> task);
    // Lets the running task finish, drops the rest and joins the thread.
    void stop();

private:
    void run();
    void run_task(const std::function<void()>& task) const;
    void wake();  // under mutex_

    idle_fn_t idle_;
    logger::log_fn_t log_;
    tovik::unique_fd_t wake_fd_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = true;
    bool sleeping_ = false;  // the thread is (about to be) in the idle function
    bool woken_ = false;     // wake_fd_ was written since the thread last read it
    std::thread::id thread_id_;
    std::thread thread_;
};

}  // namespace engine
