/*
 * Tests headless_window_system_t, an in-memory desktop that models windows, z-order, focus,
 * monitors, timers, hotkeys, a tray and painted frames without a display. The HeadlessDesktop
 * fixture creates windows whose procedure appends every event to events and returns false, count
 * tallies those events per window and kind, and the system's logger collects its lines in log.
 * Tests drive the system through show, z-order, focus and input calls and check its state and the
 * events delivered. Tests that need timers or other threads call run and end it with quit.
 */
#include "platform/window/headless_window_system.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/window/key_codes.hpp"

namespace {

using namespace window;
using namespace std::chrono_literals;

// A headless desktop with a log of the events each window received.
class HeadlessDesktop : public ::testing::Test {
protected:
    // Every window gets the same class name and the rect at 10,20 sized 300 by 200; a style or
    // hidden start is optional.
    handle_t make(const std::string& title, style_t style = {}, bool visible = true) {
        window_options_t options;
        options.title = title;
        options.class_name = "test_class";
        options.rect = rect_t::from_size(10, 20, 300, 200);
        options.style = style;
        options.visible = visible;
        // Returning false leaves each event to the system after it has been logged.
        return system.create_window(options, [this](handle_t handle, const event_t& event) {
            events.push_back({handle, event});
            return false;
        });
    }
    int count(handle_t handle, event_kind_t kind) const {
        int n = 0;
        for (const auto& [h, event] : events) {
            // The comparison adds 1 or 0, so n counts the matching events.
            n += h == handle && event.kind == kind;
        }
        return n;
    }

    std::vector<std::string> log;
    // log is declared before system, so it exists before the system's logger can be called.
    headless_window_system_t system{
        [this](logger::level_t, const std::string& line) { log.push_back(line); }};
    std::vector<std::pair<handle_t, event_t>> events;
};

TEST_F(HeadlessDesktop, ShowStatesChangeVisibilityMinimisedStateAndForeground) {
    const handle_t a = make("a");
    const handle_t b = make("b");
    // The window created and shown last takes the foreground.
    EXPECT_EQ(system.foreground_window(), b);

    system.show(b, show_t::minimize);
    EXPECT_TRUE(system.is_minimized(b));
    EXPECT_FALSE(system.is_visible(b));
    // Minimised counts as not visible, but it still counts as shown or minimised.
    EXPECT_TRUE(system.is_shown_or_minimized(b));
    EXPECT_EQ(system.foreground_window(), a) << "the next window in front takes the foreground";
    EXPECT_EQ(count(b, event_kind_t::minimized), 1);

    system.show(b, show_t::show);
    EXPECT_TRUE(system.is_minimized(b)) << "a plain show keeps a minimised window minimised";

    system.show(b, show_t::restore);
    EXPECT_FALSE(system.is_minimized(b));
    EXPECT_TRUE(system.is_visible(b));
    EXPECT_EQ(system.foreground_window(), b);
    EXPECT_EQ(count(b, event_kind_t::restored), 1);

    system.show(a, show_t::hide);
    EXPECT_FALSE(system.is_visible(a));
    EXPECT_FALSE(system.is_shown_or_minimized(a));
    EXPECT_EQ(count(a, event_kind_t::hidden), 1);

    // show_no_activate makes a visible again without taking the foreground from b.
    system.show(a, show_t::show_no_activate);
    EXPECT_TRUE(system.is_visible(a));
    EXPECT_EQ(system.foreground_window(), b);
}

TEST_F(HeadlessDesktop, MaximiseCoversTheWorkAreaAndRestoreGoesBack) {
    const handle_t a = make("a");
    system.show(a, show_t::maximize);
    // Brace-built rects give left, top, right and bottom, while from_size gives position and size;
    // maximising fills the default 1920 by 1040 work area.
    EXPECT_EQ(system.window_rect(a), (rect_t{0, 0, 1920, 1040}));
    EXPECT_TRUE(system.is_maximized(a));
    system.show(a, show_t::show_normal);
    // show_normal goes back to the rect the window had before it was maximised.
    EXPECT_EQ(system.window_rect(a), rect_t::from_size(10, 20, 300, 200));
}

TEST_F(HeadlessDesktop, TopmostWindowsStayAboveAndBottomLosesTopmost) {
    const handle_t a = make("a");
    const handle_t b = make("b");
    const handle_t c = make("c");
    // z_order lists windows from front to back, and each new window starts in front.
    EXPECT_EQ(system.z_order(), (std::vector<handle_t>{c, b, a}));

    system.set_z_order(a, z_order_t::topmost);
    // Setting a topmost moves it to the front and sets its style flag.
    EXPECT_EQ(system.z_order(), (std::vector<handle_t>{a, c, b}));
    EXPECT_TRUE(system.style(a).topmost);

    system.set_foreground(b);
    // Activating b raises it above c but not above the topmost a.
    EXPECT_EQ(system.z_order(), (std::vector<handle_t>{a, b, c}))
        << "activation raises only within the normal band";

    system.set_z_order(a, z_order_t::not_topmost);
    EXPECT_FALSE(system.style(a).topmost);
    // Dropping topmost keeps a's place; it is not sent behind the others.
    EXPECT_EQ(system.z_order().front(), a) << "leaving the topmost band keeps it in front";

    system.set_z_order(c, z_order_t::topmost);
    // Sending c to the bottom also clears the topmost flag it had just been given.
    system.set_z_order(c, z_order_t::bottom);
    EXPECT_EQ(system.z_order().back(), c);
    EXPECT_FALSE(system.style(c).topmost);
}

TEST_F(HeadlessDesktop, FocusMovesWithEventsAndLeavesAHiddenWindow) {
    const handle_t a = make("a");
    const handle_t b = make("b");
    EXPECT_EQ(system.focus_window(), b);
    system.set_focus(a);
    EXPECT_EQ(system.focus_window(), a);
    EXPECT_EQ(count(b, event_kind_t::focus_out), 1);
    // a's count includes the focus_in from when it was created, before b took the focus away.
    EXPECT_EQ(count(a, event_kind_t::focus_in), 2);

    system.show(a, show_t::hide);
    EXPECT_NE(system.focus_window(), a);
    // Handle 0 clears the focus entirely.
    system.set_focus(0);
    EXPECT_EQ(system.focus_window(), 0u);
}

TEST_F(HeadlessDesktop, NoActivateWindowsDoNotTakeTheForegroundWhenShownOrClicked) {
    const handle_t a = make("a");
    style_t ball_style;
    ball_style.no_activate = true;
    const handle_t ball = make("ball", ball_style);
    EXPECT_EQ(system.foreground_window(), a);
    event_t click;
    click.kind = event_kind_t::button_down;
    click.button = mouse_button_t::left;
    // deliver hands the click to the window as input would; the procedure still sees it, but the
    // foreground stays with a.
    system.deliver(ball, click);
    EXPECT_EQ(system.foreground_window(), a);
    EXPECT_EQ(count(ball, event_kind_t::button_down), 1);
}

TEST_F(HeadlessDesktop, FindsWindowsByClassAndTitle) {
    make("Other");
    window_options_t options;
    options.class_name = "SDL_app";
    options.title = "Talomir";
    // A window may be created without a procedure.
    const handle_t player = system.create_window(options, nullptr);
    EXPECT_EQ(system.find_window("SDL_app", "Talomir"), player);
    // An empty title matches any title, while a non-empty title must match exactly, case included.
    EXPECT_EQ(system.find_window("SDL_app", ""), player);
    EXPECT_EQ(system.find_window("SDL_app", "talomir"), 0u);
    system.destroy_window(player);
    EXPECT_EQ(system.find_window("SDL_app", "Talomir"), 0u);
}

TEST_F(HeadlessDesktop, TimersFireForTheirWindowUntilKilledOrTheWindowGoes) {
    const handle_t a = make("a");
    const handle_t b = make("b");
    // Timer ids belong to their window, so a and b each get their own id.
    system.set_timer(a, 1, 1ms);
    system.set_timer(b, 2, 1ms);
    int a_fired = 0;
    // A loop timer polls every millisecond and acts once a has received three timer events.
    system.loop().add_timer(1ms, [&] {
        a_fired = count(a, event_kind_t::timer);
        if (a_fired == 3) {
            system.kill_timer(a, 1);
            // Destroying b ends its timer along with the window.
            system.destroy_window(b);
            system.loop().add_timer(20ms, [&] { system.quit(0); });
        }
    });
    system.run();
    EXPECT_EQ(count(a, event_kind_t::timer), 3);
    for (const auto& [handle, event] : events) {
        if (event.kind == event_kind_t::timer) {
            // Every timer event carries the id its window's timer was set with.
            EXPECT_EQ(event.id, handle == a ? 1u : 2u);
        }
    }
}

// The procedure calls destroy_window again on its own destroyed event; destroyed must still arrive
// once and the window must be gone.
TEST_F(HeadlessDesktop, AWindowDestroyedFromItsOwnProcedureIsDestroyedOnce) {
    window_options_t options;
    options.visible = true;
    int destroyed = 0;
    const handle_t window =
        system.create_window(options, [&](handle_t handle, const event_t& event) {
            if (event.kind == event_kind_t::destroyed) {
                ++destroyed;
                system.destroy_window(handle);
            }
            return true;
        });
    system.destroy_window(window);
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(system.exists(window));
}

TEST_F(HeadlessDesktop, MessagesPostedFromOtherThreadsArriveInOrderWithBothArguments) {
    const handle_t a = make("a");
    // A handle no window has is refused.
    EXPECT_FALSE(system.post_message(0xdead, 1, 2, 3));
    std::thread poster([&] {
        for (std::uint32_t i = 0; i < 50; ++i) {
            // lparam counts down from the largest 32-bit value, so truncation or mixed-up
            // arguments would show.
            EXPECT_TRUE(system.post_message(a, 2025, i, 0xFFFFFFFFu - i));
        }
        // Posted after all the messages from this thread, so quit runs only once all 50 have been
        // delivered.
        system.post_task([&] { system.quit(0); });
    });
    system.run();
    poster.join();
    std::uint32_t next = 0;
    for (const auto& [handle, event] : events) {
        if (event.kind == event_kind_t::message) {
            EXPECT_EQ(event.message, 2025u);
            EXPECT_EQ(event.wparam, next);
            EXPECT_EQ(event.lparam, 0xFFFFFFFFu - next);
            ++next;
        }
    }
    EXPECT_EQ(next, 50u);
}

TEST_F(HeadlessDesktop, CallRunsOnTheWindowThreadAndReturnsItsResult) {
    const handle_t a = make("a");
    std::thread worker([&] {
        // call blocks the worker until the lambda has run on the thread inside run and then passes
        // back its result.
        EXPECT_TRUE(system.call([&] { return system.is_visible(a); }));
        system.quit(0);
    });
    system.run();
    worker.join();
}

TEST(HeadlessMonitors, NearestMonitorForPointsOnAndOffTheMonitors) {
    headless_config_t config;
    // Fields are name, monitor rect, work area, and a flag set only on left, the monitor that
    // screen_size and work_area report.
    config.monitors = {{"left", rect_t{0, 0, 1920, 1080}, rect_t{0, 0, 1920, 1040}, true},
                       {"right", rect_t{1920, 0, 4480, 1440}, rect_t{1920, 0, 4480, 1400}, false}};
    headless_window_system_t system(nullptr, config);
    struct case_t {
        point_t point;
        std::string monitor;
    };
    // Points off every monitor go to the nearest one: -50,2000 lies below and left of left,
    // 5000,700 lies right of right; 1920,0 shows that a rect's right edge is exclusive.
    for (const auto& [point, name] : std::vector<case_t>{{{100, 100}, "left"},
                                                         {{1919, 1079}, "left"},
                                                         {{1920, 0}, "right"},
                                                         {{5000, 700}, "right"},
                                                         {{-50, 2000}, "left"},
                                                         {{2000, 1300}, "right"}}) {
        EXPECT_EQ(system.monitor_from_point(point).name, name) << point.x << "," << point.y;
    }
    EXPECT_EQ(system.screen_size().width, 1920);
    EXPECT_EQ(system.work_area(), (rect_t{0, 0, 1920, 1040}));
    // The desktop rect is the union of both monitors.
    EXPECT_EQ(system.desktop_rect(), (rect_t{0, 0, 4480, 1440}));
}

TEST_F(HeadlessDesktop, PaintedFramesAreKeptClippedToTheWindow) {
    const handle_t a = make("a");
    // A 400 by 2 image is wider than the 300-wide window, so the frame keeps 300 by 2 and its
    // second row starts at frame pixel 300, which is image pixel 400.
    image_t image{400, 2, std::vector<std::uint32_t>(800, 0x80402010u)};
    image.pixels[1] = 0x00000000u;
    system.paint(a, image.view());
    const auto frame = system.frame(a);
    EXPECT_EQ(frame.width, 300);
    EXPECT_EQ(frame.height, 2);
    EXPECT_EQ(frame.pixels[0], 0x80402010u);
    EXPECT_EQ(frame.pixels[1], 0u);
    EXPECT_EQ(frame.pixels[300], 0x80402010u);
}

TEST_F(HeadlessDesktop, HotkeysIgnoreLockKeysAndASecondGrabFails) {
    const handle_t frame = make("frame");
    // Registering the same combination again fails even under a new id, as does one held by
    // another program.
    ASSERT_TRUE(system.register_hotkey(frame, 1001, mod_control, key::backslash));
    EXPECT_FALSE(system.register_hotkey(frame, 1003, mod_control, key::backslash));
    system.hold_hotkey_elsewhere(mod_control, key::slash);
    EXPECT_FALSE(system.register_hotkey(frame, 1002, mod_control, key::slash));

    // Caps lock and num lock are ignored when matching, but an extra shift stops the match.
    EXPECT_TRUE(system.press_keys(mod_control | mod_caps_lock | mod_num_lock, key::backslash));
    EXPECT_FALSE(system.press_keys(mod_control | mod_shift, key::backslash));
    ASSERT_EQ(count(frame, event_kind_t::hotkey), 1);
    EXPECT_TRUE(system.unregister_hotkey(frame, 1001));
    // A second unregister fails because the id is already gone.
    EXPECT_FALSE(system.unregister_hotkey(frame, 1001));
    EXPECT_FALSE(system.press_keys(mod_control, key::backslash));
}

TEST_F(HeadlessDesktop, TrayIconWaitsForATrayAndItsClicksReachTheOwner) {
    const handle_t frame = make("frame", {}, false);
    // With no tray the icon is refused, one line is logged, and the icon docks later once a tray
    // appears.
    EXPECT_FALSE(system.add_tray_icon(frame, tray_icon_t{100, {}, "Talomir"}));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(system.docked_tray_icons().empty());
    system.set_tray_available(true);
    EXPECT_EQ(system.docked_tray_icons(), std::vector<std::uint32_t>{100});

    system.click_tray(100, tray_action_t::right_click);
    ASSERT_EQ(count(frame, event_kind_t::tray), 1);
    // The chooser picks the second item, so track_popup_menu returns that item's id.
    system.set_menu_chooser([](const std::vector<menu_item_t>& items) { return items[1].id; });
    EXPECT_EQ(system.track_popup_menu(frame, {{32776, "a"}, {32771, "b"}}, {}), 32771u);

    system.remove_tray_icon(frame, 100);
    EXPECT_TRUE(system.docked_tray_icons().empty());
}

}  // namespace
