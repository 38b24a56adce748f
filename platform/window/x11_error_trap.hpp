#pragma once
// X errors come back asynchronously and by default end the process; calls that may fail (a
// window of another program that went away, a key another program holds) run inside a trap.
#include <X11/Xlib.h>

namespace window {

// Installs the process's X error handlers once: errors are counted, never fatal; a broken
// connection is left to its display's exit handler.
void install_x11_error_handler();

// Waits for the server to answer the requests sent since its last answer; false (and no round
// trip) when there are none. Their errors, and events Xlib holds back behind them, are in
// afterwards.
bool sync_if_unanswered(Display* display);

class x11_error_trap_t {
public:
    explicit x11_error_trap_t(Display* display);
    ~x11_error_trap_t();
    x11_error_trap_t(const x11_error_trap_t&) = delete;
    x11_error_trap_t& operator=(const x11_error_trap_t&) = delete;

    // Waits for the server to answer everything sent so far; the first error code met, or
    // Success.
    int sync();

private:
    Display* display_;
    int saved_;
};

}  // namespace window
