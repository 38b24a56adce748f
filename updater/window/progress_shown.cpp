#include "updater/window/progress_shown.hpp"

#include <atomic>
#include <thread>

#include "foundation/platform_constants.hpp"
#include "foundation/process.hpp"
#include "foundation/text_conversion.hpp"
#include "platform/window/open_window_system.hpp"
#include "updater/progress_reporter.hpp"
#include "updater/update_program.hpp"
#include "updater/window/progress_window.hpp"

namespace tovik {

int run_client_update_shown(const logger::log_fn_t& log, const update_system_t& system) {
    progress_reporter_t reporter(log, progress_terminal());
    std::unique_ptr<window::window_system_t> windows = window::open_window_system(log);
    if (windows->headless()) {
        return run_client_update_program(log, system, std::ref(reporter));
    }
    progress_window_options_t options;
    options.title = product_name;
    options.site_url = product_site;
    options.open_url = [](const std::string& url) {
        start_process(utf8_to_wide(std::string(platform::desktop_opener)),
                      L"\"" + utf8_to_wide(url) + L"\"");
    };
    progress_window_t window(*windows, options);
    // The update runs beside the window, which sees its reports only as posted tasks.
    std::atomic<int> code{1};
    std::thread worker([&] {
        code = run_client_update_program(
            log, system, [&](std::uint8_t kind, std::uint32_t done, std::uint32_t total) {
                reporter(kind, done, total);
                window.post(kind, done, total);
            });
    });
    window.run_until_closed();
    // The run has reported its end before the window can close; nothing is left half done.
    worker.join();
    return code;
}

}  // namespace tovik
