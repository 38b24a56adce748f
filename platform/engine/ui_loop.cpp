#include "platform/engine/ui_loop.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <exception>

#include "foundation/log_format.hpp"

namespace engine {
namespace {

void wait_readable(int fd) {
    pollfd readable{fd, POLLIN, 0};
    poll(&readable, 1, -1);
}

}  // namespace

ui_loop_t::ui_loop_t(idle_fn_t idle) : idle_(idle ? std::move(idle) : wait_readable) {}

ui_loop_t::~ui_loop_t() {
    stop();
}

bool ui_loop_t::start(logger::log_fn_t log) {
    if (thread_.joinable()) {
        return true;
    }
    log_ = std::move(log);
    wake_fd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_fd_) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        sleeping_ = false;
        woken_ = false;
    }
    thread_ = std::thread([this] {
        // Named for the process's thread listings (top -H, perf).
        pthread_setname_np(pthread_self(), "engine-ui");
        run();
    });
    return true;
}

void ui_loop_t::push(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    // A stopped loop would run it with whatever its next start finds.
    if (stopping_) {
        return;
    }
    tasks_.push_back(std::move(task));
    // Posted by the idle function itself, it runs once that returns: no wake-up needed.
    if (std::this_thread::get_id() != thread_id_) {
        wake();
    }
}

void ui_loop_t::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake();
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    tasks_.clear();
}

void ui_loop_t::wake() {
    // Written under the lock, so that the thread reads the count it was woken with before it
    // waits again.
    if (sleeping_ && !woken_) {
        const std::uint64_t one = 1;
        woken_ = write(wake_fd_.get(), &one, sizeof one) == sizeof one;
    }
}

void ui_loop_t::run() {
    std::unique_lock lock(mutex_);
    thread_id_ = std::this_thread::get_id();
    while (!stopping_) {
        if (tasks_.empty()) {
            sleeping_ = true;
            lock.unlock();
            idle_(wake_fd_.get());
            lock.lock();
            sleeping_ = false;
            if (woken_) {
                std::uint64_t count = 0;
                woken_ = read(wake_fd_.get(), &count, sizeof count) != sizeof count;
            }
            continue;
        }
        const std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        run_task(task);
        lock.lock();
    }
    thread_id_ = {};
}

void ui_loop_t::run_task(const std::function<void()>& task) const {
    // One task that throws must not end the loop for everything posted after it.
    try {
        task();
    } catch (const std::exception& error) {
        log_format(log_, logger::level_t::error, "engine: a task threw: %s", error.what());
    } catch (...) {
        log_format(log_, logger::level_t::error, "engine: a task threw");
    }
}

}  // namespace engine
