#pragma once
// Our X11 window system on a display of the test's own (Xvfb and openbox, trayer where asked),
// with its events and log lines kept for the test to look at.
// GoogleTest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "platform/window/x11_window_system.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/support/test_display.hpp"

namespace window_e2e {

class X11Desktop : public ::testing::Test {
protected:
    explicit X11Desktop(e2e::test_display_options_t options = {}) : display(options) {}

    // Runs our loop until the condition holds (or the patience runs out). The condition is
    // asked once per turn and its last answer returned: asked again, a state the window
    // manager is still passing through might answer otherwise.
    bool pump_until(const std::function<bool()>& condition,
                    std::chrono::milliseconds patience = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        // A short timer makes the loop look at the condition while nothing else happens.
        const auto tick = system.loop().add_timer(std::chrono::milliseconds(5), [] {});
        bool met = false;
        system.loop().run_until([&] {
            met = condition();
            return met || std::chrono::steady_clock::now() > deadline;
        });
        system.loop().remove_timer(tick);
        return met;
    }

    window::handle_t make(const std::string& title, window::rect_t rect, bool argb = false,
                          window::style_t style = {}) {
        window::window_options_t options;
        options.title = title;
        options.class_name = "SkivoraTest";
        options.rect = rect;
        options.argb = argb;
        options.style = style;
        options.visible = true;
        return system.create_window(options,
                                    [this](window::handle_t handle, const window::event_t& event) {
                                        events.push_back({handle, event});
                                        return on_event ? on_event(handle, event) : false;
                                    });
    }

    const window::event_t* last(window::event_kind_t kind) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->second.kind == kind) {
                return &it->second;
            }
        }
        return nullptr;
    }

    bool logged(const std::string& part) const {
        for (const auto& line : log_lines) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // xdotool's standard output without its last line break.
    std::string xdotool(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto output = display.run(argv).output;
        while (!output.empty() && output.back() == '\n') {
            output.pop_back();
        }
        return output;
    }

    e2e::test_display_t display;
    // Before the system: its windows report their destruction into these.
    std::vector<std::pair<window::handle_t, window::event_t>> events;
    std::vector<std::string> log_lines;
    // What the test's windows answer to an event (after it is recorded); unhandled without it.
    std::function<bool(window::handle_t, const window::event_t&)> on_event;
    window::x11_window_system_t system{
        [this](logger::level_t, const std::string& line) { log_lines.push_back(line); },
        display.name()};
};

}  // namespace window_e2e
