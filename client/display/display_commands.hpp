#pragma once
// The display-mode commands: which high refresh rates the displays run at, which of a fixed
// set of resolution and rate pairs they offer, and the size of the monitor under the cursor.
#include <functional>
#include <string>
#include <vector>

#include "foundation/logger.hpp"
#include "platform/window/window_system.hpp"

namespace tovik {

struct display_facts_t {
    // Display devices in the driver's order, with their current and listed modes.
    std::function<std::vector<window::display_device_t>()> devices;
    // The full rectangle of the monitor nearest the cursor.
    std::function<window::rect_t()> cursor_monitor;
};

class display_commands_t {
public:
    display_commands_t(logger::log_fn_t log, display_facts_t facts);

    std::string get_support_fps(const std::string& params);
    std::string get_support_w_h_fps(const std::string& params);
    std::string get_sys_resolution_ratio(const std::string& params);

private:
    logger::log_fn_t log_;
    display_facts_t facts_;
};

}  // namespace tovik
