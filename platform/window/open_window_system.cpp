/*
 * Opens the X window system, and when its constructor throws a std::runtime_error because no
 * display can be opened, logs the reason at info level and returns the in-memory headless system
 * instead. Exceptions of other types still propagate.
 */
#include "platform/window/open_window_system.hpp"

#include <stdexcept>

#include "foundation/log_format.hpp"
#include "platform/window/headless_window_system.hpp"
#include "platform/window/x11_window_system.hpp"

namespace window {

std::unique_ptr<window_system_t> open_window_system(const logger::log_fn_t& log) {
    try {
        return std::make_unique<x11_window_system_t>(log);
    } catch (const std::runtime_error& error) {
        log_format(log, logger::level_t::info, "no display (%s): windows are kept in memory",
                   error.what());
        return std::make_unique<headless_window_system_t>(log);
    }
}

}  // namespace window
