#pragma once
// The browser's side of the DevTools pipe: NUL-terminated messages, read by a thread of its own
// or, while it has nothing else to do, by the engine's UI thread, so that a message arriving at
// an idle UI thread is handled there without first waking another thread to pass it on.
// One thread reads at a time and hands on whole messages in the order they came. The UI thread
// hands the pipe back whenever it goes to work; the reader thread takes it only once the UI
// thread has been busy for a while (a timer, so that short work wakes nobody) or has left it a
// large message (painted frames never hold up the UI thread), and returns it as soon as the UI
// thread waits again. Events the engine never reads (unread_events.hpp) are dropped as they
// are read, so that one of any size is neither kept nor handed on.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/unique_fd.hpp"

namespace engine {

class message_pipe_t {
public:
    // Each message in order; an empty text once, on the reader thread, when the other end has
    // closed.
    using message_fn_t = std::function<void(std::string message)>;
    // Messages longer than this are left to the reader thread.
    static constexpr std::size_t large_message = 8 * 1024;
    // How long messages may wait while the UI thread is busy before the reader thread reads.
    // Longer than a scheduler tick (4 ms at Debian's 250 Hz): a timer due after the next tick
    // is set and stopped without reprogramming the processor's timer, which costs the UI
    // thread 10 us a message in a virtual machine, more than the rest of a command's path.
    static constexpr std::chrono::microseconds busy_grace{5000};

    message_pipe_t() = default;
    ~message_pipe_t();
    message_pipe_t(const message_pipe_t&) = delete;
    message_pipe_t& operator=(const message_pipe_t&) = delete;

    // Takes fd (made non-blocking, closed by the reader thread once the other end has closed
    // it) and starts the reader thread, which reads until the UI thread waits. False when the
    // thread's timer cannot be made (fd is closed).
    bool start(int fd, message_fn_t on_message);
    // Returns once the other end has closed and the reader thread has ended.
    void join();

    // For the UI thread while it is idle: waits until wake_fd is readable or messages have come
    // and hands those on here. While the reader thread has the pipe (or before start, or after
    // the other end closed) it waits for wake_fd or for the pipe to be handed over.
    void read_while_idle(int wake_fd);

private:
    enum class reader_t { nobody, ui, own_thread };

    void read_on_own_thread();
    // The UI thread's wait while the reader thread has the pipe; true when it was handed over
    // and the UI thread has nothing else to do.
    bool wait_for_pipe(int wake_fd, bool nudge);
    // The UI thread's read, with the pipe its own; it hands the pipe back before it returns.
    void read_on_ui(int wake_fd, int fd);
    // The UI thread goes to work: the reader thread takes the pipe after delay, unless the UI
    // thread has it back before.
    void go_to_work(std::chrono::microseconds delay);
    void set_timer(std::chrono::microseconds delay);  // zero stops it
    // Reads what the pipe has now, one buffer or (drain) until it has no more; false once the
    // other end has closed.
    bool read_available(bool drain);
    // Keeps bytes read, apart from those of a message being dropped.
    void take(const char* bytes, std::size_t size);
    // Hands on up to count of the whole messages read so far, up to one longer than limit;
    // false when one is left for that reason.
    bool hand_on(std::size_t limit, std::size_t count);
    // Whether the next message is one only the reader thread may hand on. By the thread that
    // has the pipe, or under mutex_ while nobody has it.
    bool left_for_reader() const;

    message_fn_t on_message_;
    int fd_ = -1;
    tovik::unique_fd_t timer_;        // wakes the reader thread to take the pipe
    tovik::unique_fd_t handed_over_;  // wakes the UI thread when the pipe is its to read
    // Read but not yet handed on; touched only by the thread that has the pipe.
    std::string pending_;
    std::size_t consumed_ = 0;    // handed on: the start of pending_ up to here
    std::size_t searched_ = 0;    // pending_ has no message end before this
    std::size_t tail_ = 0;        // where the message still coming starts in pending_
    bool tail_examined_ = false;  // whether its head was long enough to tell it is dropped
    bool dropping_ = false;       // the rest of the message still coming is dropped

    std::mutex mutex_;
    bool open_ = false;  // started, and the other end has not closed
    reader_t reader_ = reader_t::nobody;
    bool ui_waiting_ = false;  // the UI thread waits for the reader thread to hand over
    std::thread thread_;
};

}  // namespace engine
