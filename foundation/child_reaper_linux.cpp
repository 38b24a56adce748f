#include "foundation/child_reaper.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/unique_fd.hpp"

namespace tovik {
namespace {

// Children whose end cannot be watched (no process descriptor) are looked at this often.
constexpr int unwatched_check_ms = 1000;

class child_reaper_t {
public:
    void add(pid_t id) {
        unique_fd_t watch(static_cast<int>(syscall(SYS_pidfd_open, id, 0)));
        {
            std::lock_guard lock(mutex_);
            children_.push_back({id, std::move(watch)});
            start_locked();
        }
        wake();
    }

    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return children_.size();
    }

private:
    struct child_t {
        pid_t id = 0;
        unique_fd_t watch;  // readable once the child has ended; empty when none could be had
    };

    // Without a thread the children stay zombies until we exit; the next hand-over tries again.
    void start_locked() {
        if (running_) {
            return;
        }
        if (!wake_fd_) {
            wake_fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        }
        try {
            std::thread([this] { run(); }).detach();
            running_ = true;
        } catch (const std::system_error&) {
        }
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_fd_.get(), &one, sizeof one);
    }

    void run() {
        std::vector<pollfd> watched;
        for (;;) {
            watched.assign(1, pollfd{wake_fd_.get(), POLLIN, 0});
            bool unwatched = false;
            {
                std::lock_guard lock(mutex_);
                // Only this thread removes children, so their descriptors stay open while
                // polled.
                for (const auto& child : children_) {
                    if (child.watch) {
                        watched.push_back({child.watch.get(), POLLIN, 0});
                    } else {
                        unwatched = true;
                    }
                }
            }
            // Without a wake-up descriptor, new children are noticed on the next look.
            const bool look_again = unwatched || !wake_fd_;
            ::poll(watched.data(), watched.size(), look_again ? unwatched_check_ms : -1);
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wake_fd_.get(), &count, sizeof count);
            std::lock_guard lock(mutex_);
            std::erase_if(children_, [](const child_t& child) {
                const pid_t result = ::waitpid(child.id, nullptr, WNOHANG);
                // Gone also when somebody else reaped it (ECHILD).
                return result > 0 || (result < 0 && errno != EINTR);
            });
        }
    }

    mutable std::mutex mutex_;
    std::vector<child_t> children_;
    unique_fd_t wake_fd_;
    bool running_ = false;
};

// Never destroyed: its thread runs until the process ends.
child_reaper_t& reaper() {
    static auto* const instance = new child_reaper_t;
    return *instance;
}

}  // namespace

void reap_when_ended(pid_t id) {
    reaper().add(id);
}

std::size_t children_awaiting_reap() {
    return reaper().pending();
}

}  // namespace tovik
