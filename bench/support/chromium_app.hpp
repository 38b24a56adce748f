#pragma once
// Chromium's own window on a test display, as a person starts it: `chromium --app=URL`, not
// headless, rendering in software as the client's engine does, with a fresh profile each time
// (the client's engine starts with one too). Ended and its profile removed when destroyed.
#include <sys/types.h>

#include <string>

#include "tests/e2e/support/test_display.hpp"
#include "tests/support/temp_dir.hpp"

namespace bench {

struct window_place_t {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class chromium_app_t {
public:
    chromium_app_t(const e2e::test_display_t& display, const std::string& url,
                   const window_place_t& place);
    ~chromium_app_t();
    chromium_app_t(const chromium_app_t&) = delete;
    chromium_app_t& operator=(const chromium_app_t&) = delete;

    pid_t pid() const { return pid_; }
    // Ends it now and waits (the profile stays until destruction).
    void stop();

private:
    testing_support::temp_dir_t profile_;
    pid_t pid_ = -1;
};

}  // namespace bench
