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

void install_x11_error_handler() {
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(record_error); });
}

x11_error_trap_t::x11_error_trap_t(Display* display) : display_(display), saved_(first_error) {
    install_x11_error_handler();
    XSync(display_, False);
    first_error = Success;
}

int x11_error_trap_t::sync() {
    XSync(display_, False);
    return first_error;
}

x11_error_trap_t::~x11_error_trap_t() {
    XSync(display_, False);
    first_error = saved_;
}

}  // namespace window
