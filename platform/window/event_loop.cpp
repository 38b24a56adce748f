#include "platform/window/event_loop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace window {

event_loop_t::event_loop_t()
    : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), owner_(std::this_thread::get_id()) {
    if (!wake_fd_) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

void event_loop_t::post(task_t task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    // A full counter still wakes the loop, so a failed write loses nothing.
    [[maybe_unused]] auto written = write(wake_fd_.get(), &one, sizeof one);
}

void event_loop_t::quit(int code) {
    {
        std::lock_guard lock(mutex_);
        if (quit_asked_) {
            return;  // the first reason to quit is the one reported
        }
        quit_asked_ = true;
        quit_code_ = code;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wake_fd_.get(), &one, sizeof one);
}

bool event_loop_t::quitting() const {
    std::lock_guard lock(mutex_);
    return quit_asked_;
}

bool event_loop_t::on_loop_thread() const {
    std::lock_guard lock(mutex_);
    return owner_ == std::this_thread::get_id();
}

int event_loop_t::run() {
    {
        std::lock_guard lock(mutex_);
        owner_ = std::this_thread::get_id();
    }
    run_until([] { return false; });
    std::lock_guard lock(mutex_);
    return quit_code_;
}

bool event_loop_t::run_until(const std::function<bool()>& done) {
    while (!quitting()) {
        if (done()) {
            return true;
        }
        turn(done);
    }
    return false;
}

event_loop_t::timer_id_t event_loop_t::add_timer(std::chrono::milliseconds period, task_t on_fire) {
    if (period.count() < 1) {
        period = std::chrono::milliseconds(1);
    }
    const auto id = next_timer_++;
    timers_[id] = timer_t{std::chrono::steady_clock::now() + period, period, std::move(on_fire)};
    return id;
}

void event_loop_t::remove_timer(timer_id_t id) {
    timers_.erase(id);
}

void event_loop_t::watch(int fd, task_t on_readable) {
    watched_[fd] = std::move(on_readable);
}

void event_loop_t::unwatch(int fd) {
    watched_.erase(fd);
}

void event_loop_t::set_before_wait(task_t hook) {
    before_wait_ = std::move(hook);
}

void event_loop_t::turn(const std::function<bool()>& done) {
    const bool ran_tasks = run_tasks();
    const bool fired_timers = run_due_timers();
    if (before_wait_) {
        before_wait_();
    }
    // What ran, or the events the hook handed out, may have met the condition run_until waits
    // for; a wait now could last forever, as the wake-up that brought them has already been read.
    if (quitting() || ran_tasks || fired_timers || done()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (!tasks_.empty()) {
            return;  // a task posted by the work above runs before any wait
        }
    }
    std::vector<pollfd> fds;
    fds.push_back({wake_fd_.get(), POLLIN, 0});
    for (const auto& [fd, handler] : watched_) {
        fds.push_back({fd, POLLIN, 0});
    }
    const int ready = poll(fds.data(), fds.size(), wait_timeout_ms());
    if (ready <= 0) {
        return;  // timeout or EINTR: timers are looked at on the next turn
    }
    if (fds[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto got = read(wake_fd_.get(), &count, sizeof count);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        // A handler may unwatch any descriptor, its own included.
        auto found = watched_.find(fds[i].fd);
        if (found != watched_.end()) {
            auto handler = found->second;
            handler();
        }
    }
}

bool event_loop_t::run_tasks() {
    std::deque<task_t> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(tasks_);
    }
    for (auto& task : batch) {
        task();
    }
    return !batch.empty();
}

bool event_loop_t::run_due_timers() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<timer_id_t> due;
    for (const auto& [id, timer] : timers_) {
        if (timer.due <= now) {
            due.push_back(id);
        }
    }
    for (auto id : due) {
        auto found = timers_.find(id);
        if (found == timers_.end()) {
            continue;  // removed by an earlier timer of this turn
        }
        // Late timers fire once and keep their rhythm from now, as window timers do.
        found->second.due = now + found->second.period;
        auto on_fire = found->second.on_fire;
        on_fire();
    }
    return !due.empty();
}

int event_loop_t::wait_timeout_ms() const {
    if (timers_.empty()) {
        return -1;
    }
    auto earliest = timers_.begin()->second.due;
    for (const auto& [id, timer] : timers_) {
        earliest = std::min(earliest, timer.due);
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(earliest - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace window
