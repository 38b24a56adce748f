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

// A frame of one colour, given as RGBA bytes.
inline engine::paint_frame_t solid_frame(engine::browser_id_t browser, int width, int height,
                                         std::array<std::uint8_t, 4> rgba) {
    const std::uint32_t pixel = (std::uint32_t{rgba[3]} << 24) | (std::uint32_t{rgba[0]} << 16) |
                                (std::uint32_t{rgba[1]} << 8) | rgba[2];
    engine::paint_frame_t frame;
    frame.browser = browser;
    frame.width = width;
    frame.height = height;
    frame.argb.assign(static_cast<std::size_t>(width) * height, pixel);
    frame.opaque = rgba[3] == 0xff;
    return frame;
}

}  // namespace testing_support
