/*
 * Drives page_window_t through the fixture's window system and engine records. Each test builds a
 * page of one kind from options(), delivers window events to its handle, and then checks one of
 * two things: what the engine gathered (mice, keys, focus, resizes, reloads) or how the window
 * itself changed. The three helpers build press, release and held-move events. Each places the
 * event's screen point at the window's top-left plus its window point, so a drag can be traced in
 * screen space. Input reaches the engine only once a browser id is attached, so most tests call
 * attach before delivering anything.
 */
#include "client/ui/page_window.hpp"
#include "client/ui/painted_page_view.hpp"

#include <gtest/gtest.h>

#include "platform/window/key_codes.hpp"
#include "tests/ui/page_fixture.hpp"

namespace {

using engine::mouse_event_t;
using tovik::ui::page_kind_t;
using tovik::ui::page_window_t;
using window::rect_t;

class PageWindow : public ::testing::Test, protected testing_support::page_fixture_t {
protected:
    // Builds a single-click press; screen_point is window.left/top plus x, y, so callers pass the
    // window's current rect whenever the drag logic is under test.
    window::event_t press_at(int x, int y, window::mouse_button_t button,
                             const rect_t& window = {}) {
        window::event_t event;
        event.kind = window::event_kind_t::button_down;
        event.point = {x, y};
        event.screen_point = {window.left + x, window.top + y};
        event.button = button;
        event.click_count = 1;
        return event;
    }
    // Same event as press_at but of kind button_up; the rect has no default here, so every caller
    // states which window position the release is measured against.
    window::event_t release_at(int x, int y, window::mouse_button_t button, const rect_t& window) {
        window::event_t event = press_at(x, y, button, window);
        event.kind = window::event_kind_t::button_up;
        return event;
    }
    // The pointer, pressed at x, y of the window where it was, moved by dx, dy on the screen
    // with the left button held.
    window::event_t held_move_by(int x, int y, int dx, int dy, const rect_t& window) {
        // Both points are offset from the press point, not from the previous move. Calls with (30,
        // 20) and then (40, 25) leave the pointer 40, 25 from the press, not 70, 45. No button
        // field is set; only the left-button modifier marks the move as held.
        window::event_t event;
        event.kind = window::event_kind_t::mouse_move;
        event.screen_point = {window.left + x + dx, window.top + y + dy};
        event.point = {x + dx, y + dy};
        event.modifiers = window::mod_left_button;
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
    // Both kinds create a window, so a zero handle here means construction failed.
    ASSERT_NE(windowed.window_handle(), 0u);
    ASSERT_NE(offscreen.window_handle(), 0u);
    EXPECT_EQ(windows.text(windowed.window_handle()), "main");
    // Off-screen pages are of the class other programs know them by; with a taskbar button
    // they have no text.
    EXPECT_EQ(windows.find_window("OSRWindow", ""), offscreen.window_handle());
    EXPECT_EQ(windows.text(offscreen.window_handle()), "");
    // The windowed page keeps exactly the rect its options asked for, and has the popup style.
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
    // The four bytes come back packed as 0x40201000: the fourth byte fills the top 8 bits, the
    // first goes to bits 16 to 23, the second to bits 8 to 15 and the third to the lowest byte.
    auto frame = testing_support::solid_frame(1, 1, 1, {0x20, 0x10, 0x00, 0x40});
    auto view = tovik::ui::frame_view(frame, false);
    ASSERT_NE(view.pixels, nullptr);
    EXPECT_EQ(view.pixels[0], 0x40201000u);
    // With the second argument true, the top byte is forced to 0xff while the lower 24 bits stay
    // 0x201000.
    view = tovik::ui::frame_view(frame, true);
    ASSERT_NE(view.pixels, nullptr);
    EXPECT_EQ(view.pixels[0], 0xff201000u);

    // A frame shorter than its size says shows nothing rather than reading past its end.
    auto short_frame = testing_support::solid_frame(1, 1, 1, {0x20, 0x10, 0x00, 0x40});
    // The buffer still holds one pixel while width now claims eight, so frame_view returns a null
    // pixels pointer.
    short_frame.width = 8;
    EXPECT_EQ(tovik::ui::frame_view(short_frame, false).pixels, nullptr);
}

TEST_F(PageWindow, InputReachesTheAttachedBrowserOnly) {
    page_window_t page(windows, engine, options(page_kind_t::offscreen));
    const auto click = press_at(200, 200, window::mouse_button_t::left);
    windows.deliver(page.window_handle(), click);
    EXPECT_TRUE(engine.mice.empty());

    // Attaching id 3 routes both the mouse press and the text event to that browser.
    page.attach(3);
    window::event_t typed;
    typed.kind = window::event_kind_t::text;
    typed.text = "q";
    windows.deliver(page.window_handle(), click);
    windows.deliver(page.window_handle(), typed);
    // Only one mouse event arrives: the click delivered before attach was dropped, not replayed.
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
    // Attaching alone reports each page as unfocused, in attach order; the list is cleared so that
    // only the focus changes below are counted.
    EXPECT_EQ(engine.focus, (focus_t{{3, false}, {4, false}})) << "neither window has the focus";
    engine.focus.clear();

    windows.set_focus(page.window_handle());
    windows.set_focus(other.window_handle());
    windows.set_focus(0);
    // Moving focus from page to other reports the loss on 3 before the gain on 4, and set_focus(0)
    // adds only the loss on 4.
    EXPECT_EQ(engine.focus, (focus_t{{3, true}, {3, false}, {4, true}, {4, false}}));
}

TEST_F(PageWindow, TheWindowedKindIsDraggedByItsTopStripButTheRightEnd) {
    struct case_t {
        int x, y;
        bool drags;
    };
    // The window is 400 wide: the strip is 0 < x < 365, 0 < y < 50, edges excluded.
    const case_t cases[] = {
        {10, 10, true},   {364, 49, true},   {0, 10, false}, {10, 50, false},
        {370, 10, false}, {200, 200, false}, {10, 0, false},
    };
    // Each case builds a fresh page so that the window starts from the same rect. engine.mice is
    // cleared after attach, so only this case's events are counted.
    for (const case_t& c : cases) {
        page_window_t page(windows, engine, options(page_kind_t::windowed));
        page.attach(1);
        const rect_t before = windows.window_rect(page.window_handle());
        engine.mice.clear();
        // The page has every press: its buttons in the strip still take clicks.
        windows.deliver(page.window_handle(),
                        press_at(c.x, c.y, window::mouse_button_t::left, before));
        // Two held moves; a dragged window should end at the offset of the last one, 40, 25, not
        // at the sum of the two.
        windows.deliver(page.window_handle(), held_move_by(c.x, c.y, 30, 20, before));
        windows.deliver(page.window_handle(), held_move_by(c.x, c.y, 40, 25, before));
        const rect_t after = windows.window_rect(page.window_handle());
        if (c.drags) {
            // For {10, 10} the window moves to before.left + 40, before.top + 25 and keeps its 400
            // by 300 size.
            EXPECT_EQ(after, rect_t::from_size(before.left + 40, before.top + 25, 400, 300))
                << c.x << "," << c.y;
            // Taken over by the drag, the page has its release where it had the press.
            ASSERT_EQ(engine.mice.size(), 2u) << c.x << "," << c.y;
            EXPECT_EQ(engine.mice[1].second.type, mouse_event_t::type_t::released);
            EXPECT_EQ(engine.mice[1].second.x, c.x);
            EXPECT_EQ(engine.mice[1].second.y, c.y);
        } else {
            // Outside the strip the window stays put, and the page gets the press and both moves:
            // 3 events.
            EXPECT_EQ(after, before) << c.x << "," << c.y;
            EXPECT_EQ(engine.mice.size(), 3u) << c.x << "," << c.y;
        }
        // The real release ends the drag; the page does not have a second one.
        windows.deliver(page.window_handle(),
                        release_at(c.x + 40, c.y + 25, window::mouse_button_t::left, before));
        // Counted after the real release so that the next check isolates the one move that follows
        // it.
        const std::size_t seen = engine.mice.size();
        // This move no longer drags: the window stays where it was, and the page receives it as an
        // ordinary move.
        windows.deliver(page.window_handle(), held_move_by(c.x, c.y, 60, 60, before));
        EXPECT_EQ(windows.window_rect(page.window_handle()), after) << c.x << "," << c.y;
        EXPECT_EQ(engine.mice.size(), seen + 1) << c.x << "," << c.y;
        // A drag gives 3 events: the press, the synthetic release and the final move. No drag
        // gives 5: the press, two moves, the release and the move. So the real release after a
        // drag is swallowed.
        EXPECT_EQ(engine.mice.size(), c.drags ? 3u : 5u) << c.x << "," << c.y;
    }
}

// A held move of zero distance starts no drag, so the press, the move and the release all reach
// the page.
TEST_F(PageWindow, AClickInTheStripReachesThePageAndMovesNothing) {
    page_window_t page(windows, engine, options(page_kind_t::windowed));
    page.attach(1);
    const rect_t before = windows.window_rect(page.window_handle());
    windows.deliver(page.window_handle(), press_at(20, 20, window::mouse_button_t::left, before));
    windows.deliver(page.window_handle(), held_move_by(20, 20, 0, 0, before));
    windows.deliver(page.window_handle(), release_at(20, 20, window::mouse_button_t::left, before));
    EXPECT_EQ(windows.window_rect(page.window_handle()), before);
    ASSERT_EQ(engine.mice.size(), 3u);
    EXPECT_EQ(engine.mice[0].second.type, mouse_event_t::type_t::pressed);
    EXPECT_EQ(engine.mice[2].second.type, mouse_event_t::type_t::released);
}

// The right-button press, held move and release all reach the page and move nothing. After
// set_dragging_enabled(false), a left press in the strip plus a move adds two more events, giving
// 5.
TEST_F(PageWindow, RightPressesAndSwitchedOffDraggingNeverDrag) {
    page_window_t page(windows, engine, options(page_kind_t::windowed));
    page.attach(1);
    const rect_t before = windows.window_rect(page.window_handle());
    windows.deliver(page.window_handle(), press_at(10, 10, window::mouse_button_t::right, before));
    windows.deliver(page.window_handle(), held_move_by(10, 10, 30, 30, before));
    windows.deliver(page.window_handle(),
                    release_at(40, 40, window::mouse_button_t::right, before));
    page.set_dragging_enabled(false);
    windows.deliver(page.window_handle(), press_at(10, 10, window::mouse_button_t::left, before));
    windows.deliver(page.window_handle(), held_move_by(10, 10, 30, 30, before));
    EXPECT_EQ(windows.window_rect(page.window_handle()), before);
    EXPECT_EQ(engine.mice.size(), 5u);
}

// Off-screen pages drag by a zone given to set_drag_zone rather than by the windowed strip. A
// press inside that zone is withheld from the page, unlike the windowed strip, where the page
// still sees the press.
TEST_F(PageWindow, AnOffscreenWindowWithAnEmptyZoneDragsAboveItsBottomEdge) {
    page_window_t page(windows, engine, options(page_kind_t::offscreen));
    page.attach(1);
    windows.deliver(page.window_handle(), press_at(10, 10, window::mouse_button_t::left));
    EXPECT_EQ(engine.mice.size(), 1u);  // no zone yet: nothing drags

    // The rect is {left, top, right, bottom}. With left equal to right its width is empty, and it
    // then covers the whole width above y = 30. The press at 390, 29 is withheld; the one at 390,
    // 30 reaches the page.
    page.set_drag_zone({0, 0, 0, 30});
    engine.mice.clear();
    windows.deliver(page.window_handle(), press_at(390, 29, window::mouse_button_t::left));
    windows.deliver(page.window_handle(), press_at(390, 30, window::mouse_button_t::left));
    EXPECT_EQ(engine.mice.size(), 1u);
    // A press on the caption tells the page its window is in use.
    ASSERT_FALSE(engine.focus.empty());
    EXPECT_EQ(engine.focus.back(), (std::pair<engine::browser_id_t, bool>{1, true}));

    // A zone with width is a plain rectangle: 150, 150 lies inside and is withheld, while 50, 50
    // lies outside and is forwarded.
    page.set_drag_zone({100, 100, 200, 200});
    engine.mice.clear();
    windows.deliver(page.window_handle(), press_at(150, 150, window::mouse_button_t::left));
    windows.deliver(page.window_handle(), press_at(50, 50, window::mouse_button_t::left));
    EXPECT_EQ(engine.mice.size(), 1u);
}

// The page window ignores the close request. Only destroying the window runs the callback given to
// the constructor, and it also zeroes window_handle().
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

// Both keys are forwarded in order, neither closes the window, and the second arrives with the key
// name "Enter".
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
    // Each iteration builds a fresh page and clears engine.resizes. Moving the window to 640 by
    // 480 therefore reports a resize to browser 4 only when resizable is set.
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
    // F5 is forwarded as a key in both cases; the reload request is an extra step, added only with
    // reload_on_f5.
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

// The page is never attached, so the activation on press does not depend on a browser.
// show_no_activate first ensures the foreground change comes from the press.
TEST_F(PageWindow, ClickActivatesBringsTheWindowToTheForeground) {
    auto page_options = options(page_kind_t::offscreen);
    page_options.click_activates = true;
    page_window_t page(windows, engine, page_options);
    windows.show(page.window_handle(), window::show_t::show_no_activate);
    windows.deliver(page.window_handle(), press_at(5, 5, window::mouse_button_t::left));
    EXPECT_EQ(windows.foreground_window(), page.window_handle());
}

// Optionally creates a window with the game client's class and title, whose handler handles
// nothing. A left and a right release on an off-screen page then each tell browser 6 it lost
// focus, but only when yields_focus_to_game is set and that window exists.
TEST_F(PageWindow, AfterAClickAnOffscreenPageLetsAnOpenGameClientHaveTheKeyboard) {
    struct case_t {
        bool yields;
        bool game_open;
    };
    for (const case_t c : {case_t{true, true}, {true, false}, {false, true}}) {
        window::handle_t game = 0;
        if (c.game_open) {
            window::window_options_t game_options;
            game_options.class_name = "RiotWindowClass";
            game_options.title = "League of Legends (TM) Client";
            game = windows.create_window(
                game_options, [](window::handle_t, const window::event_t&) { return false; });
        }
        auto page_options = options(page_kind_t::offscreen);
        page_options.yields_focus_to_game = c.yields;
        page_window_t page(windows, engine, page_options);
        page.attach(6);
        // Cleared after attach so that the focus report from attaching is not counted.
        engine.focus.clear();
        const std::size_t mice_before = engine.mice.size();
        for (const auto button : {window::mouse_button_t::left, window::mouse_button_t::right}) {
            windows.deliver(page.window_handle(), release_at(200, 200, button, {}));
        }
        using focus_t = std::vector<std::pair<engine::browser_id_t, bool>>;
        // Two {6, false} entries, one per release; if either condition is missing there are none.
        EXPECT_EQ(engine.focus,
                  c.yields && c.game_open ? (focus_t{{6, false}, {6, false}}) : focus_t{})
            << c.yields << c.game_open;
        // The page has its releases either way.
        EXPECT_EQ(engine.mice.size(), mice_before + 2);
        // The game window goes before the next case, so a case without it finds none left over.
        if (game != 0) {
            windows.destroy_window(game);
        }
    }
}

}  // namespace
