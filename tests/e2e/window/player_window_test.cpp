// GoogleTest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include <memory>

#include "platform/window/x11_window_system.hpp"
#include "tests/e2e/support/test_display.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace window;
using testing_support::eventually;

// mode is passed to the player as --window; the three flags are the style the window system must
// report for it.
struct player_case_t {
    std::string mode;
    bool caption;
    bool popup;
    bool full_screen;
};

// display is declared first, so it exists before system connects to display.name().
class StandinPlayerWindow : public ::testing::TestWithParam<player_case_t> {
protected:
    e2e::test_display_t display;
    x11_window_system_t system{nullptr, display.name()};
};

TEST_P(StandinPlayerWindow, IsFoundByClassAndTitleWithTheStyleItsModeGives) {
    const auto& expected = GetParam();
    const pid_t player =
        display.spawn({STANDIN_PLAYER, "--window", expected.mode, "--width", "800", "--height",
                       "600", "--log", ::testing::TempDir() + "standin_window.log"});
    // A null shared_ptr with a deleter acts as a scope guard: the player is stopped at the end of
    // the test, even after an early ASSERT return.
    const std::shared_ptr<void> stop_player(nullptr,
                                            [player](void*) { e2e::test_display_t::stop(player); });
    handle_t window = 0;
    // Polls until a window of that class and title exists and is visible; the window stays 0 until
    // then.
    ASSERT_TRUE(eventually([&] {
        window = system.find_window("SDL_app", "Talomir");
        return window != 0 && system.is_visible(window);
    }));
    const style_t style = system.style(window);
    EXPECT_EQ(style.caption, expected.caption);
    EXPECT_EQ(style.popup, expected.popup);
    EXPECT_EQ(style.full_screen, expected.full_screen);
    const rect_t rect = system.window_rect(window);
    // A full-screen window must cover the primary monitor exactly; the others keep the 800x600
    // size requested.
    if (expected.full_screen) {
        EXPECT_EQ(rect, system.primary_monitor().rect);
    } else {
        EXPECT_EQ(rect.width(), 800);
        EXPECT_EQ(rect.height(), 600);
    }
    // Its first colour bar, light grey, shows that it painted.
    EXPECT_TRUE(eventually([&] {
        const auto seen = display.capture(window);
        // The alpha byte is masked off, so only the RGB value at pixel (2,2) is compared.
        return !seen.pixels.empty() && (seen.at(2, 2) & 0xFFFFFF) == 0xBFBFBF;
    }));
    display.save_png(window, ::testing::TempDir() + "standin_" + expected.mode + ".png");

    // Minimised and restored like a game window, as another program sees it.
    system.show(window, show_t::minimize);
    EXPECT_TRUE(eventually([&] { return system.is_minimized(window); }));
    EXPECT_FALSE(system.is_visible(window));
    EXPECT_TRUE(system.is_shown_or_minimized(window));
    system.show(window, show_t::restore);
    EXPECT_TRUE(eventually([&] { return system.is_visible(window); }));
    EXPECT_TRUE(eventually([&] { return system.foreground_window() == window; }));
    EXPECT_TRUE(system.is_shown_or_minimized(window));
    // Hidden, it is neither shown nor minimised, though it still exists.
    system.show(window, show_t::hide);
    EXPECT_TRUE(eventually([&] { return !system.is_shown_or_minimized(window); }));
    EXPECT_TRUE(system.exists(window));
    EXPECT_FALSE(system.is_minimized(window));
}

INSTANTIATE_TEST_SUITE_P(Modes, StandinPlayerWindow,
                         ::testing::Values(player_case_t{"decorated", true, false, false},
                                           player_case_t{"borderless", false, true, false},
                                           player_case_t{"fullscreen", false, true, true}),
                         [](const auto& info) { return info.param.mode; });

}  // namespace
