/*
 * Starts Chromium in app mode on the test display with a profile directory of its own, and ends it
 * through stop_process either on request or when destroyed.
 */
#include "bench/support/chromium_app.hpp"

#include "bench/support/stop_process.hpp"

namespace bench {

chromium_app_t::chromium_app_t(const e2e::test_display_t& display, const std::string& url,
                               const window_place_t& place) {
    // profile_ is constructed before this body runs, so its path already exists. The position and
    // size flags put the window exactly at place.
    pid_ = display.spawn(
        {"/usr/bin/chromium", "--user-data-dir=" + profile_.path().string(), "--no-sandbox",
         "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--disable-extensions",
         "--no-proxy-server", "--disable-gpu",
         // No bar above the page warning of --no-sandbox: the page gets the whole window.
         "--test-type",
         "--window-position=" + std::to_string(place.x) + "," + std::to_string(place.y),
         "--window-size=" + std::to_string(place.width) + "," + std::to_string(place.height),
         "--app=" + url});
}

chromium_app_t::~chromium_app_t() {
    stop();
}

void chromium_app_t::stop() {
    stop_process(pid_);
    // With pid_ at -1, a later stop, such as the destructor's after an explicit stop, returns at
    // once inside stop_process, which ignores pids of zero or less.
    pid_ = -1;
}

}  // namespace bench
