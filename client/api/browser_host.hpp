#pragma once
// What the command API needs of the browser host: running script in pages and its log callback.
// The browser engine fills these in; tests record them.
#include <cstdint>
#include <functional>
#include <string>

namespace tovik {

struct browser_host_t {
    // Runs script in the frame of the browser with that identifier (script URL the frame's
    // current URL, line 0); false when the browser or the frame no longer exists.
    std::function<bool(std::int32_t browser_id, std::int64_t frame_id, const std::string& script)>
        run_in_frame;
    // Runs script in the main frame of the browser registered under that name; false when no
    // browser has the name. Reporting the script is left to the caller.
    std::function<bool(const std::string& browser_name, const std::string& script)>
        run_in_main_frame;
    // The browser host's log callback.
    std::function<void(const std::string& line)> report;
};

}  // namespace tovik
