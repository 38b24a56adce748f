#include "platform/engine/message_pipe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/engine/unread_events.hpp"

namespace engine {
namespace {

constexpr std::size_t read_size = 65536;
constexpr std::chrono::microseconds at_once{1};

// Takes the count of an eventfd or timerfd, so that it stops being readable.
void take_count(int fd) {
    std::uint64_t count = 0;
    if (read(fd, &count, sizeof count) < 0) {
        return;  // nothing was counted
    }
}

}  // namespace

message_pipe_t::~message_pipe_t() {
    join();
}

bool message_pipe_t::start(int fd, message_fn_t on_message) {
    join();
    if (!timer_) {
        timer_.reset(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    }
    if (!handed_over_) {
        handed_over_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    }
    if (!timer_ || !handed_over_) {
        close(fd);
        return false;
    }
    // Either thread may find the bytes it was woken for gone: reads must not block.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard lock(mutex_);
        on_message_ = std::move(on_message);
        fd_ = fd;
        pending_.clear();
        consumed_ = 0;
        searched_ = 0;
        tail_ = 0;
        tail_examined_ = false;
        dropping_ = false;
        open_ = true;
        reader_ = reader_t::own_thread;
        ui_waiting_ = false;
    }
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "engine-pipe");
        read_on_own_thread();
    });
    return true;
}

void message_pipe_t::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void message_pipe_t::read_on_own_thread() {
    for (;;) {
        bool mine = false;
        {
            std::lock_guard lock(mutex_);
            if (!open_) {
                break;
            }
            // Woken by the timer: the UI thread is at work, or left a large message.
            if (reader_ == reader_t::nobody) {
                reader_ = reader_t::own_thread;
            }
            mine = reader_ == reader_t::own_thread;
        }
        if (mine) {
            const bool open = read_available(true);
            hand_on(std::string::npos, std::string::npos);
            std::lock_guard lock(mutex_);
            open_ = open;
            if (!open_) {
                break;
            }
            if (ui_waiting_) {
                reader_ = reader_t::ui;
                ui_waiting_ = false;
                mine = false;
                const std::uint64_t one = 1;
                if (write(handed_over_.get(), &one, sizeof one) < 0) {
                    reader_ = reader_t::own_thread;  // an eventfd at its limit: keep reading
                    mine = true;
                }
            }
        }
        pollfd ready[2] = {{timer_.get(), POLLIN, 0}, {fd_, POLLIN, 0}};
        if (poll(ready, mine ? 2 : 1, -1) < 0 && errno != EINTR) {
            std::lock_guard lock(mutex_);
            open_ = false;
            break;
        }
        if (ready[0].revents != 0) {
            take_count(timer_.get());
        }
    }
    close(fd_);
    on_message_(std::string());
}

void message_pipe_t::read_while_idle(int wake_fd) {
    int fd = -1;
    bool open = false;
    bool mine = false;
    bool nudge = false;
    {
        std::lock_guard lock(mutex_);
        open = open_;
        fd = fd_;
        if (open_ && reader_ == reader_t::nobody && !left_for_reader()) {
            reader_ = reader_t::ui;
            mine = true;
        } else if (open_) {
            ui_waiting_ = true;
            nudge = reader_ == reader_t::own_thread;
        }
    }
    if (!open) {
        pollfd woken{wake_fd, POLLIN, 0};
        poll(&woken, 1, -1);
        return;
    }
    if (mine || wait_for_pipe(wake_fd, nudge)) {
        read_on_ui(wake_fd, fd);
    }
}

bool message_pipe_t::wait_for_pipe(int wake_fd, bool nudge) {
    // A reader thread waiting for the pipe is woken to hand it over; one at work hands it over
    // once it has handed on what it read.
    if (nudge) {
        set_timer(at_once);
    }
    pollfd ready[2] = {{wake_fd, POLLIN, 0}, {handed_over_.get(), POLLIN, 0}};
    poll(ready, 2, -1);
    if (ready[1].revents != 0) {
        take_count(handed_over_.get());
    }
    bool handed = false;
    {
        std::lock_guard lock(mutex_);
        ui_waiting_ = false;
        handed = reader_ == reader_t::ui;
    }
    if (!handed) {
        return false;
    }
    if (ready[0].revents != 0 || ready[1].revents == 0) {
        go_to_work(busy_grace);
        return false;
    }
    return true;
}

void message_pipe_t::read_on_ui(int wake_fd, int fd) {
    // One message a turn: what it brings (a call's command and answer) runs before the messages
    // read with it are even parsed, as the floor of a round trip answers a call before it reads
    // on. Those left are handed on in the next turns, without waiting.
    bool open = true;
    if (pending_.find('\0', searched_) == std::string::npos) {
        // Nothing for the reader thread to take over while the UI thread waits here.
        set_timer(std::chrono::microseconds(0));
        pollfd ready[2] = {{wake_fd, POLLIN, 0}, {fd, POLLIN, 0}};
        if (poll(ready, 2, -1) <= 0 || ready[1].revents == 0) {
            go_to_work(busy_grace);
            return;
        }
        open = read_available(false);
    }
    bool whole = false;
    try {
        whole = hand_on(large_message, 1) && !left_for_reader();
    } catch (...) {
        go_to_work(busy_grace);
        throw;
    }
    if (!open) {
        // The reader thread hands on what is left and tells the end.
        {
            std::lock_guard lock(mutex_);
            reader_ = reader_t::own_thread;
        }
        set_timer(at_once);
        return;
    }
    // A large message, read now or next, is the reader thread's at once.
    go_to_work(whole ? busy_grace : at_once);
}

void message_pipe_t::go_to_work(std::chrono::microseconds delay) {
    {
        std::lock_guard lock(mutex_);
        reader_ = reader_t::nobody;
    }
    set_timer(delay);
}

void message_pipe_t::set_timer(std::chrono::microseconds delay) {
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(delay.count() / 1000000);
    when.it_value.tv_nsec = static_cast<long>(delay.count() % 1000000) * 1000;
    timerfd_settime(timer_.get(), 0, &when, nullptr);
}

bool message_pipe_t::read_available(bool drain) {
    char buffer[read_size];
    for (;;) {
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got > 0) {
            take(buffer, static_cast<std::size_t>(got));
            if (!drain || static_cast<std::size_t>(got) < sizeof buffer) {
                return true;
            }
        } else if (got == 0) {
            return false;
        } else if (errno != EINTR) {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }
}

void message_pipe_t::take(const char* bytes, std::size_t size) {
    if (dropping_) {
        const auto* end = static_cast<const char*>(std::memchr(bytes, '\0', size));
        if (end == nullptr) {
            return;
        }
        dropping_ = false;
        tail_examined_ = false;  // the next message starts at the end of pending_
        size -= static_cast<std::size_t>(end + 1 - bytes);
        bytes = end + 1;
    }
    const std::size_t before = pending_.size();
    pending_.append(bytes, size);
    if (const void* last = memrchr(pending_.data() + before, '\0', size)) {
        tail_ = static_cast<std::size_t>(static_cast<const char*>(last) - pending_.data()) + 1;
        tail_examined_ = false;
    }
    if (tail_examined_ || pending_.size() - tail_ < unread_event_head) {
        return;  // whole messages are examined as they are handed on
    }
    tail_examined_ = true;
    if (unread_event(std::string_view(pending_).substr(tail_, unread_event_head))) {
        pending_.resize(tail_);
        searched_ = std::min(searched_, tail_);
        dropping_ = true;
    }
}

bool message_pipe_t::hand_on(std::size_t limit, std::size_t count) {
    bool whole = true;
    for (; count > 0; --count) {
        const std::size_t end = pending_.find('\0', searched_);
        if (end == std::string::npos) {
            searched_ = pending_.size();
            whole = pending_.size() - consumed_ <= limit;
            break;
        }
        if (unread_event(std::string_view(pending_).substr(
                consumed_, std::min(end - consumed_, unread_event_head)))) {
            consumed_ = end + 1;
            searched_ = consumed_;
            continue;
        }
        if (end - consumed_ > limit) {
            searched_ = consumed_;
            whole = false;
            break;
        }
        std::string message = pending_.substr(consumed_, end - consumed_);
        // Advanced before the message is handed on, so that one whose handling throws is not
        // handed on again.
        consumed_ = end + 1;
        searched_ = consumed_;
        on_message_(std::move(message));
    }
    // Dropped once all of it is handed on or it has grown long, not after each message.
    if (consumed_ == pending_.size() || consumed_ >= read_size) {
        pending_.erase(0, consumed_);
        searched_ -= consumed_;
        tail_ -= consumed_;
        consumed_ = 0;
    }
    return whole;
}

bool message_pipe_t::left_for_reader() const {
    const std::size_t end = pending_.find('\0', searched_);
    return (end == std::string::npos ? pending_.size() : end) - consumed_ > large_message;
}

}  // namespace engine
