#pragma once
// A headless window system and a recording engine for page window tests.
#include "client/ui/page_window.hpp"
#include "platform/window/headless_window_system.hpp"
#include "tests/browser/fake_engine.hpp"

namespace testing_support {

struct page_fixture_t {
    window::headless_window_system_t windows{[](logger::level_t, const std::string&) {}};
    fake_engine_t engine;

    tovik::ui::page_window_options_t options(tovik::ui::page_kind_t kind) const {
        tovik::ui::page_window_options_t options;
        options.name = "main";
        options.rect = window::rect_t::from_size(100, 100, 400, 300);
        options.kind = kind;
        return options;
    }

    // Runs every task posted so far on this (the window) thread.
    void run_posted_tasks() {
        bool done = false;
        windows.post_task([&done] { done = true; });
        windows.loop().run_until([&done] { return done; });
    }
};

// A frame of one colour, RGBA bytes.
inline engine::paint_frame_t solid_frame(engine::browser_id_t browser, int width, int height,
                                         std::array<std::uint8_t, 4> rgba) {
    engine::paint_frame_t frame{browser, width, height, {}};
    for (int i = 0; i < width * height; ++i) {
        frame.rgba.insert(frame.rgba.end(), rgba.begin(), rgba.end());
    }
    return frame;
}

}  // namespace testing_support
