#include "platform/window/x11_error_trap.hpp"

#include <mutex>

namespace window {
namespace {

// Xlib reports errors on the thread that reads the reply; each trap looks at its own thread.
thread_local int first_error = Success;

int record_error(Display*, XErrorEvent* error) {
    if (first_error == Success) {
        first_error = error->error_code;
    }
    return 0;
}

}  // namespace

bool sync_if_unanswered(Display* display) {
    if (NextRequest(display) - 1 <= LastKnownRequestProcessed(display)) {
        return false;
    }
    XSync(display, False);
    return true;
}

void install_x11_error_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(record_error);
        // Xlib's own handler of a broken connection ends the process before the connection's
        // exit handler (XSetIOErrorExitHandler) has its say; returning hands over to it.
        XSetIOErrorHandler([](Display*) { return 0; });
    });
}

x11_error_trap_t::x11_error_trap_t(Display* display) : display_(display), saved_(first_error) {
    install_x11_error_handler();
    sync_if_unanswered(display_);
    first_error = Success;
}

int x11_error_trap_t::sync() {
    sync_if_unanswered(display_);
    return first_error;
}

x11_error_trap_t::~x11_error_trap_t() {
    sync_if_unanswered(display_);
    first_error = saved_;
}

}  // namespace window
