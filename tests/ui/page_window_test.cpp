#include "client/ui/page_window.hpp"

#include <gtest/gtest.h>

#include "platform/window/key_codes.hpp"
#include "tests/ui/page_fixture.hpp"

namespace {

using engine::mouse_event_t;
using tovik::ui::page_kind_t;
using tovik::ui::page_window_t;

class PageWindow : public ::testing::Test, protected testing_support::page_fixture_t {
protected:
    window::event_t press_at(int x, int y, window::mouse_button_t button) {
        window::event_t event;
        event.kind = window::event_kind_t::button_down;
        event.point = {x, y};
        event.button = button;
        event.click_count = 1;
        return event;
    }
};

TEST_F(PageWindow, KindsMakeTheirWindows) {
    auto windowed_options = options(page_kind_t::windowed);
    windowed_options.title = "main";
    windowed_options.taskbar_button = true;
    page_window_t windowed(windows, engine, windowed_options);
    auto offscreen_options = options(page_kind_t::offscreen);
    offscreen_options.taskbar_button = true;  // asked for, never given
    page_window_t offscreen(windows, engine, offscreen_options);
    ASSERT_NE(windowed.window_handle(), 0u);
    ASSERT_NE(offscreen.window_handle(), 0u);
    EXPECT_EQ(windows.text(windowed.window_handle()), "main");
    EXPECT_EQ(windows.window_rect(windowed.window_handle()), windowed_options.rect);
    EXPECT_TRUE(windows.style(windowed.window_handle()).popup);
    EXPECT_TRUE(windows.style(windowed.window_handle()).taskbar_button);
    EXPECT_FALSE(windows.style(offscreen.window_handle()).taskbar_button);
    // Asking for the button still lets the off-screen window take the foreground.
    EXPECT_FALSE(windows.style(offscreen.window_handle()).no_activate);
    // Both start hidden until someone shows them.
    EXPECT_FALSE(windows.is_visible(windowed.window_handle()));
    EXPECT_FALSE(windows.is_visible(offscreen.window_handle()));
}

TEST_F(PageWindow, OnlyTheOffscreenKindKeepsThePagesTransparency) {
    auto frame = testing_support::solid_frame(1, 1, 1, {0x20, 0x10, 0x00, 0x40});
    auto view = tovik::ui::frame_view(frame, false);
    ASSERT_NE(view.pixels, nullptr);
    EXPECT_EQ(view.pixels[0], 0x40201000u);
    view = tovik::ui::frame_view(frame, true);
    ASSERT_NE(view.pixels, nullptr);
    EXPECT_EQ(view.pixels[0], 0xff201000u);

    // A frame shorter than its size says shows nothing rather than reading past its end.
    auto short_frame = testing_support::solid_frame(1, 1, 1, {0x20, 0x10, 0x00, 0x40});
    short_frame.width = 8;
    EXPECT_EQ(tovik::ui::frame_view(short_frame, false).pixels, nullptr);
}

TEST_F(PageWindow, InputReachesTheAttachedBrowserOnly) {
    page_window_t page(windows, engine, options(page_kind_t::offscreen));
    const auto click = press_at(200, 200, window::mouse_button_t::left);
    windows.deliver(page.window_handle(), click);
    EXPECT_TRUE(engine.mice.empty());

    page.attach(3);
    window::event_t typed;
    typed.kind = window::event_kind_t::text;
    typed.text = "q";
    windows.deliver(page.window_handle(), click);
    windows.deliver(page.window_handle(), typed);
    ASSERT_EQ(engine.mice.size(), 1u);
    EXPECT_EQ(engine.mice[0].first, 3);
    EXPECT_EQ(engine.mice[0].second.type, mouse_event_t::type_t::pressed);
    ASSERT_EQ(engine.keys.size(), 1u);
    EXPECT_EQ(engine.keys[0].second.text, "q");
}

TEST_F(PageWindow, ThePageLearnsWhetherItsWindowHasTheFocus) {
    page_window_t page(windows, engine, options(page_kind_t::windowed));
    page_window_t other(windows, engine, options(page_kind_t::windowed));
    page.attach(3);
    other.attach(4);
    using focus_t = std::vector<std::pair<engine::browser_id_t, bool>>;
    EXPECT_EQ(engine.focus, (focus_t{{3, false}, {4, false}})) << "neither window has the focus";
    engine.focus.clear();

    windows.set_focus(page.window_handle());
    windows.set_focus(other.window_handle());
    windows.set_focus(0);
    EXPECT_EQ(engine.focus, (focus_t{{3, true}, {3, false}, {4, true}, {4, false}}));
}

TEST_F(PageWindow, TheWindowedKindIsDraggedByItsTopStripButTheRightEnd) {
    page_window_t page(windows, engine, options(page_kind_t::windowed));
    page.attach(1);
    struct case_t {
        int x, y;
        bool reaches_page;
    };
    // The window is 400 wide: the strip is 0 < x < 365, 0 < y < 50, edges excluded.
    const case_t cases[] = {
        {10, 10, false}, {364, 49, false}, {0, 10, true}, {10, 50, true},
        {370, 10, true}, {200, 200, true}, {10, 0, true},
    };
    for (const case_t& c : cases) {
        engine.mice.clear();
        windows.deliver(page.window_handle(), press_at(c.x, c.y, window::mouse_button_t::left));
        EXPECT_EQ(engine.mice.size(), c.reaches_page ? 1u : 0u) << c.x << "," << c.y;
    }
    // Right presses never drag; nor does anything once dragging is off.
    engine.mice.clear();
    windows.deliver(page.window_handle(), press_at(10, 10, window::mouse_button_t::right));
    page.set_dragging_enabled(false);
    windows.deliver(page.window_handle(), press_at(10, 10, window::mouse_button_t::left));
    EXPECT_EQ(engine.mice.size(), 2u);
}

TEST_F(PageWindow, AnOffscreenWindowWithAnEmptyZoneDragsAboveItsBottomEdge) {
    page_window_t page(windows, engine, options(page_kind_t::offscreen));
    page.attach(1);
    windows.deliver(page.window_handle(), press_at(10, 10, window::mouse_button_t::left));
    EXPECT_EQ(engine.mice.size(), 1u);  // no zone yet: nothing drags

    page.set_drag_zone({0, 0, 0, 30});
    engine.mice.clear();
    windows.deliver(page.window_handle(), press_at(390, 29, window::mouse_button_t::left));
    windows.deliver(page.window_handle(), press_at(390, 30, window::mouse_button_t::left));
    EXPECT_EQ(engine.mice.size(), 1u);

    page.set_drag_zone({100, 100, 200, 200});
    engine.mice.clear();
    windows.deliver(page.window_handle(), press_at(150, 150, window::mouse_button_t::left));
    windows.deliver(page.window_handle(), press_at(50, 50, window::mouse_button_t::left));
    EXPECT_EQ(engine.mice.size(), 1u);
}

TEST_F(PageWindow, CloseRequestsLeaveThePageWindowOpen) {
    bool destroyed = false;
    page_window_t page(windows, engine, options(page_kind_t::windowed), [&] { destroyed = true; });
    window::event_t close;
    close.kind = window::event_kind_t::close_request;
    windows.deliver(page.window_handle(), close);
    EXPECT_TRUE(windows.exists(page.window_handle()));
    EXPECT_FALSE(destroyed);

    windows.destroy_window(page.window_handle());
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(page.window_handle(), 0u);
}

TEST_F(PageWindow, EscapeAndReturnGoToThePageAndCloseNothing) {
    page_window_t page(windows, engine, options(page_kind_t::windowed));
    page.attach(1);
    for (std::uint32_t code : {window::key::escape, window::key::enter}) {
        window::event_t key;
        key.kind = window::event_kind_t::key_down;
        key.key_code = code;
        windows.deliver(page.window_handle(), key);
    }
    EXPECT_TRUE(windows.exists(page.window_handle()));
    ASSERT_EQ(engine.keys.size(), 2u);
    EXPECT_EQ(engine.keys[1].second.key, "Enter");
}

TEST_F(PageWindow, OnlyAResizablePageFollowsTheWindowSize) {
    for (bool resizable : {false, true}) {
        engine.resizes.clear();
        auto page_options = options(page_kind_t::windowed);
        page_options.resizable = resizable;
        page_window_t page(windows, engine, page_options);
        page.attach(4);
        windows.move(page.window_handle(), window::rect_t::from_size(0, 0, 640, 480));
        if (resizable) {
            ASSERT_EQ(engine.resizes.size(), 1u);
            EXPECT_EQ(engine.resizes[0].width, 640);
            EXPECT_EQ(engine.resizes[0].height, 480);
        } else {
            EXPECT_TRUE(engine.resizes.empty());
        }
    }
}

TEST_F(PageWindow, F5ReloadsOnlyWhenAskedAndStillReachesThePage) {
    for (bool reload_on_f5 : {false, true}) {
        engine.reloads.clear();
        engine.keys.clear();
        auto page_options = options(page_kind_t::offscreen);
        page_options.reload_on_f5 = reload_on_f5;
        page_window_t page(windows, engine, page_options);
        page.attach(2);
        window::event_t f5;
        f5.kind = window::event_kind_t::key_down;
        f5.key_code = window::key::f5;
        windows.deliver(page.window_handle(), f5);
        EXPECT_EQ(engine.reloads.size(), reload_on_f5 ? 1u : 0u);
        EXPECT_EQ(engine.keys.size(), 1u);
    }
}

TEST_F(PageWindow, ClickActivatesBringsTheWindowToTheForeground) {
    auto page_options = options(page_kind_t::offscreen);
    page_options.click_activates = true;
    page_window_t page(windows, engine, page_options);
    windows.show(page.window_handle(), window::show_t::show_no_activate);
    windows.deliver(page.window_handle(), press_at(5, 5, window::mouse_button_t::left));
    EXPECT_EQ(windows.foreground_window(), page.window_handle());
}

}  // namespace
