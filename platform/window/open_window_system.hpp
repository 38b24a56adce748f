#pragma once
// The window system a program runs on: the X server's when a display can be opened, else the
// headless one, so the programs still run on a machine without a display.
#include <memory>

#include "foundation/logger.hpp"
#include "platform/window/window_system.hpp"

namespace window {

std::unique_ptr<window_system_t> open_window_system(const logger::log_fn_t& log);

}  // namespace window
