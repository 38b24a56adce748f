/*
 * Drives the X11 window system against a test display and checks each result the way other X
 * clients see it: through xdotool, xprop, a second connection or helper processes. Each test makes
 * windows through the fixture and then pumps the loop until the display or the recorded events
 * show the expected state. The window manager and the server act asynchronously, so a check made
 * straight after a call could read the old state. Events are kept in arrival order as pairs of
 * handle and event, which is why tests look at the last one of a kind or count them.
 */
#include "tests/e2e/window/x11_desktop.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/window/key_codes.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace window;
using namespace std::chrono_literals;

using window_e2e::X11Desktop;

TEST_F(X11Desktop, AWindowIsCreatedMovedMinimisedAndRestoredAsOtherClientsSeeIt) {
    style_t decorated;
    decorated.caption = true;
    decorated.taskbar_button = true;
    const handle_t window =
        make("skivora e2e", rect_t::from_size(100, 150, 400, 300), false, decorated);
    ASSERT_NE(window, 0u);
    // Geometry is read only once the window is mapped; read earlier, it could come before the
    // manager has placed it.
    ASSERT_TRUE(pump_until([&] { return display.geometry(window).map_state == "IsViewable"; }));
    // xdotool prints window ids in decimal, so exactly this handle must be the one window found by
    // the title.
    EXPECT_EQ(xdotool({"search", "--name", "skivora e2e"}), std::to_string(window));
    auto seen = display.geometry(window);
    EXPECT_EQ(seen.x, 100);
    EXPECT_EQ(seen.y, 150);
    EXPECT_EQ(seen.width, 400);
    EXPECT_EQ(seen.height, 300);

    system.move(window, rect_t::from_size(300, 220, 500, 350));
    // The failure message prints the last geometry seen, so a failure shows where the window
    // stopped.
    ASSERT_TRUE(pump_until([&] {
        seen = display.geometry(window);
        return seen.x == 300 && seen.y == 220 && seen.width == 500 && seen.height == 350;
    })) << seen.x
        << "," << seen.y << " " << seen.width << "x" << seen.height;
    EXPECT_TRUE(pump_until([&] { return last(event_kind_t::moved) != nullptr; }));

    // Minimising is polled through is_minimized because the manager iconifies later; afterwards
    // the window is neither viewable to other clients nor visible to the system.
    system.show(window, show_t::minimize);
    ASSERT_TRUE(pump_until([&] { return system.is_minimized(window); }));
    EXPECT_NE(display.geometry(window).map_state, "IsViewable");
    EXPECT_FALSE(system.is_visible(window));
    EXPECT_TRUE(pump_until([&] { return last(event_kind_t::minimized) != nullptr; }));

    system.show(window, show_t::restore);
    ASSERT_TRUE(pump_until([&] { return system.is_visible(window); }));
    EXPECT_EQ(display.geometry(window).map_state, "IsViewable");
    // Restoring must also make the window the active one that another program reports.
    EXPECT_TRUE(pump_until([&] { return xdotool({"getactivewindow"}) == std::to_string(window); }))
        << "restoring activates the window";
    EXPECT_TRUE(pump_until([&] { return last(event_kind_t::restored) != nullptr; }));

    system.show(window, show_t::hide);
    // Hiding must end in IsUnMapped, a stronger check than the minimised case, which only had to
    // be not viewable.
    EXPECT_TRUE(pump_until([&] { return display.geometry(window).map_state == "IsUnMapped"; }));
    EXPECT_FALSE(system.is_visible(window));
}

TEST_F(X11Desktop, TopmostForegroundAndActivationFollowTheWindowManager) {
    // The last activation event each window got.
    const auto active = [this](handle_t window) {
        // Walks from newest to oldest and stops at the first activation or deactivation for that
        // window, so the latest state wins; a window with neither counts as inactive.
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->first == window && (it->second.kind == event_kind_t::activated ||
                                        it->second.kind == event_kind_t::deactivated)) {
                return it->second.kind == event_kind_t::activated;
            }
        }
        return false;
    };
    const handle_t a = make("window a", rect_t::from_size(0, 0, 200, 200));
    const handle_t b = make("window b", rect_t::from_size(50, 50, 200, 200));
    // Shown, b was asked to the front last: it ends there once the manager has taken it over.
    ASSERT_TRUE(pump_until([&] { return system.foreground_window() == b && active(b); }));
    EXPECT_FALSE(active(a));
    // Moving the foreground to a must show both in the manager's foreground window and in a's
    // activation, while b's latest event becomes a deactivation.
    system.set_foreground(a);
    ASSERT_TRUE(pump_until([&] { return system.foreground_window() == a && active(a); }));
    EXPECT_FALSE(active(b));
    system.set_z_order(b, z_order_t::topmost);
    EXPECT_TRUE(pump_until([&] {
        // Topmost is checked as the manager holds it, through the _NET_WM_STATE_ABOVE atom, and
        // not only through the system's own style.
        return xdotool({"search", "--name", "window b"}) == std::to_string(b) &&
               display.run({"xprop", "-id", std::to_string(b), "_NET_WM_STATE"})
                       .output.find("_NET_WM_STATE_ABOVE") != std::string::npos;
    }));
    EXPECT_TRUE(system.style(b).topmost);
    // Clearing topmost must take the atom off again.
    system.set_z_order(b, z_order_t::not_topmost);
    EXPECT_TRUE(pump_until([&] {
        return display.run({"xprop", "-id", std::to_string(b), "_NET_WM_STATE"})
                   .output.find("_NET_WM_STATE_ABOVE") == std::string::npos;
    }));
}

class X11BareServer : public X11Desktop {
protected:
    // Runs the display with no window manager, so focus changes come straight from the server.
    X11BareServer() : X11Desktop(e2e::test_display_options_t{.window_manager = false}) {}
};

TEST_F(X11BareServer, WithoutAWindowManagerTheFocusedWindowIsTheActiveOne) {
    const handle_t a = make("bare a", rect_t::from_size(0, 0, 200, 200));
    const handle_t b = make("bare b", rect_t::from_size(50, 50, 200, 200));
    // Unlike active above, this asks whether any recorded event of that kind reached the window,
    // not what its latest one was.
    const auto got = [this](handle_t window, event_kind_t kind) {
        return std::any_of(events.begin(), events.end(), [&](const auto& seen) {
            return seen.first == window && seen.second.kind == kind;
        });
    };
    system.set_foreground(a);
    ASSERT_TRUE(pump_until(
        [&] { return system.foreground_window() == a && got(a, event_kind_t::activated); }));
    // Cleared so that the checks below see only what set_foreground(b) caused.
    events.clear();
    system.set_foreground(b);
    ASSERT_TRUE(pump_until(
        [&] { return got(a, event_kind_t::deactivated) && got(b, event_kind_t::activated); }));
    EXPECT_TRUE(got(b, event_kind_t::focus_in));

    // The active window going away is deactivated first.
    events.clear();
    system.destroy_window(b);
    // Checked straight after the call with no pumping: destroy_window must deliver exactly these
    // two events synchronously, the deactivation before the destruction.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].second.kind, event_kind_t::deactivated);
    EXPECT_EQ(events[1].second.kind, event_kind_t::destroyed);
}

TEST_F(X11Desktop, AWindowDestroyedFromItsOwnProcedureIsDestroyedOnce) {
    on_event = [this](handle_t window, const event_t& event) {
        // The procedure also destroys the window on its own destroyed event, so a destroy called
        // from inside destruction must not deliver a second destroyed event.
        if (event.kind == event_kind_t::destroyed || event.kind == event_kind_t::moved) {
            system.destroy_window(window);
        }
        return true;
    };
    const handle_t window = make("self destroying", rect_t::from_size(10, 10, 100, 100));
    ASSERT_TRUE(pump_until([&] { return system.is_visible(window); }));
    // A 1 ms timer is set before the move, so a tick would arrive after the destruction unless
    // destroying the window drops it.
    system.set_timer(window, 1, 1ms);
    system.move(window, rect_t::from_size(40, 40, 150, 150));  // moved: the procedure destroys it
    ASSERT_TRUE(pump_until([&] { return last(event_kind_t::destroyed) != nullptr; }));
    const auto destroyed = std::count_if(events.begin(), events.end(), [](const auto& seen) {
        return seen.second.kind == event_kind_t::destroyed;
    });
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(system.exists(window));
    // Posting to a destroyed handle fails instead of queueing.
    EXPECT_FALSE(system.post_message(window, 1, 2, 3));
    // Nothing more reaches it: no resize of that same change, no timer, no message.
    const auto seen = events.size();
    // Pumps for 100 ms with a condition that never holds, only to let any late event arrive.
    pump_until([] { return false; }, 100ms);
    EXPECT_EQ(events.size(), seen);
    EXPECT_EQ(events.back().second.kind, event_kind_t::destroyed);
}

TEST_F(X11Desktop, AnArgbWindowsPixelsReadBackWithTheirAlpha) {
    const int size = 64;
    const handle_t window = make("argb", rect_t::from_size(200, 200, size, size), true);
    ASSERT_TRUE(pump_until([&] { return system.is_visible(window); }));
    image_t image{size, size, std::vector<std::uint32_t>(size * size)};
    // Pixels are stored row by row at y * size + x.
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Premultiplied: opaque red on the left, half-transparent green on the right.
            image.pixels[y * size + x] = x < size / 2 ? 0xFFFF0000u : 0x80008000u;
        }
    }
    system.paint(window, image.view());
    e2e::captured_image_t seen;
    // Polls until the bottom-right pixel, in the right half, reads back the green value, which
    // shows the paint has reached the server.
    ASSERT_TRUE(pump_until([&] {
        seen = display.capture(window);
        return !seen.pixels.empty() && seen.at(size - 1, size - 1) == 0x80008000u;
    }));
    EXPECT_EQ(seen.depth, 32);
    EXPECT_EQ(seen.at(0, 0), 0xFFFF0000u);
    // x = size / 2 = 32 is the first column of the right half, since the left half is x < 32.
    EXPECT_EQ(seen.at(size / 2, 10), 0x80008000u);
    display.save_png(window, ::testing::TempDir() + "argb_window.png");
}

TEST_F(X11Desktop, AMessagePostedFromAnotherProcessArrivesWithBothArguments) {
    const handle_t frame = make("@12221#skivora-e2e", rect_t::from_size(0, 0, 10, 10));
    ASSERT_NE(frame, 0u);
    ASSERT_TRUE(pump_until([&] { return system.is_visible(frame); }));
    system.show(frame, show_t::hide);  // found by its title even while hidden, as the frame is
    const auto posted =
        display.run({POST_MESSAGE_HELPER, "@12221#skivora-e2e", "2025", "7", "0xFFFFFFFE"});
    ASSERT_EQ(posted.exit_code, 0);
    ASSERT_TRUE(pump_until([&] { return last(event_kind_t::message) != nullptr; }));
    const event_t* message = last(event_kind_t::message);
    EXPECT_EQ(message->message, 2025u);
    EXPECT_EQ(message->wparam, 7u);
    // This lparam has its top bit set, so it compares equal only if all 32 bits arrive unchanged.
    EXPECT_EQ(message->lparam, 0xFFFFFFFEu);

    // The helper exits non-zero when no window has the title.
    EXPECT_NE(display.run({POST_MESSAGE_HELPER, "no such title", "1", "2", "3"}).exit_code, 0);
}

TEST_F(X11Desktop, MessagesPostedBackAndForthBetweenTwoProcessesAreNeverLeftWaiting) {
    // The loop waits on the connection with no timer: a message Xlib has read but not handed
    // out would leave both processes asleep.
    std::uint32_t answered = 0;
    window_options_t options;
    options.title = "ping";
    const handle_t own = system.create_window(options, [&](handle_t, const event_t& event) {
        if (event.kind == event_kind_t::message) {
            // Records the lparam of each message, which the round-trip loop below waits on.
            answered = event.lparam;
        }
        return true;
    });
    const pid_t echo = display.spawn({POST_MESSAGE_HELPER, "echo", "skivora-e2e-echo"});
    // A null shared_ptr with a deleter stops the echo helper whenever the test leaves, also
    // through a failed ASSERT.
    const std::shared_ptr<void> stop_echo(nullptr,
                                          [echo](void*) { e2e::test_display_t::stop(echo); });
    handle_t peer = 0;
    ASSERT_TRUE(
        pump_until([&] { return (peer = system.find_window("", "skivora-e2e-echo")) != 0; }));

    std::atomic<bool> finished = false;
    std::atomic<std::uint32_t> progress = 0;
    // Each change of progress restarts the 10 s wait; ten seconds with no answer and no finish
    // quit the loop with code 1, which ends run_until and makes the final quitting check fail.
    std::thread watchdog([&] {
        // Quits the loop once no answer came for a long while.
        std::uint32_t seen = 0;
        while (!finished &&
               testing_support::eventually([&] { return finished || progress != seen; }, 10s)) {
            seen = progress;
        }
        if (!finished) {
            system.quit(1);
        }
    });
    constexpr std::uint32_t round_trips = 3000;
    // Each round posts the round number and waits for the answer carrying sent + 1: sent 0 is
    // answered with 1, so after 3000 rounds answered is 3000.
    for (std::uint32_t sent = 0; sent < round_trips && !system.loop().quitting(); ++sent) {
        // The own window's handle goes as wparam, the round number as lparam.
        ASSERT_TRUE(system.post_message(peer, 1, own, sent));
        system.loop().run_until([&] { return answered == sent + 1; });
        progress = answered;
    }
    finished = true;
    watchdog.join();
    EXPECT_EQ(answered, round_trips);
    EXPECT_FALSE(system.loop().quitting());
}

TEST_F(X11Desktop, AHotkeyPressedOnTheDesktopReachesItsWindowAndASecondGrabFails) {
    const handle_t frame = make("frame", rect_t::from_size(0, 0, 10, 10));
    ASSERT_TRUE(system.register_hotkey(frame, 1001, mod_control, key::backslash));

    // Another program asking for the same combination is refused.
    x11_window_system_t other(nullptr, display.name());
    window_options_t options;
    options.title = "other";
    const handle_t other_window = other.create_window(options, nullptr);
    // The combination already grabbed is refused; a different key on the same modifier is granted.
    EXPECT_FALSE(other.register_hotkey(other_window, 7, mod_control, key::backslash));
    EXPECT_TRUE(other.register_hotkey(other_window, 8, mod_control, key::slash));

    // The first pass presses the combination plainly, the second with Num Lock toggled on, so the
    // grab must match whatever the lock state.
    for (const std::string lock : {"", "numlock"}) {
        events.clear();
        if (!lock.empty()) {
            xdotool({"key", lock});  // Num Lock on: the grab still matches
        }
        xdotool({"key", "ctrl+backslash"});
        ASSERT_TRUE(pump_until([&] { return last(event_kind_t::hotkey) != nullptr; })) << lock;
        EXPECT_EQ(last(event_kind_t::hotkey)->id, 1001u);
        EXPECT_EQ(last(event_kind_t::hotkey)->key_code, key::backslash);
    }
    EXPECT_TRUE(system.unregister_hotkey(frame, 1001));
    EXPECT_TRUE(other.unregister_hotkey(other_window, 8));
}

TEST_F(X11Desktop, KeysAndTextTypedIntoAFocusedWindowArrive) {
    const handle_t window = make("typing", rect_t::from_size(100, 100, 300, 200));
    ASSERT_TRUE(pump_until([&] { return system.is_visible(window); }));
    system.set_foreground(window);
    // Polled because focus follows set_foreground only once the manager has handled it.
    ASSERT_TRUE(pump_until([&] { return system.focus_window() == window; }));
    xdotool({"type", "--window", std::to_string(window), "Hi!"});
    xdotool({"key", "Escape"});
    // Escape is sent after the text, so its key_up means every typed key has already arrived.
    ASSERT_TRUE(pump_until([&] {
        const auto* key = last(event_kind_t::key_up);
        return key != nullptr && key->key_code == key::escape;
    }));
    std::string typed;
    // Text events are joined in arrival order to rebuild what was typed.
    for (const auto& [handle, event] : events) {
        if (event.kind == event_kind_t::text) {
            typed += event.text;
        }
    }
    EXPECT_EQ(typed, "Hi!");
}

TEST_F(X11Desktop, ClicksArriveWithWindowAndScreenPositionsAndDoubleClicksCount) {
    const handle_t window = make("clicks", rect_t::from_size(100, 100, 300, 200));
    // Clicked only once the manager shows it in its place: a click that comes sooner lands on
    // the root window.
    auto seen = display.geometry(window);
    ASSERT_TRUE(pump_until([&] {
        seen = display.geometry(window);
        return seen.map_state == "IsViewable" && seen.x == 100 && seen.y == 100;
    })) << seen.map_state
        << " at " << seen.x << "," << seen.y;
    // On a busy machine xdotool's second click may come later than a double click's interval:
    // then it is tried again a few pixels on, where the count starts afresh.
    int x = 150;
    bool double_click = false;
    // Up to three attempts at x 150, 160 and 170; x is advanced after every attempt, the
    // successful one included.
    for (int attempt = 0; attempt < 3 && !double_click; ++attempt, x += 10) {
        xdotool({"mousemove", std::to_string(x), "130"});
        xdotool({"click", "--repeat", "2", "--delay", "50", "1"});
        double_click = pump_until(
            [&] {
                const auto* up = last(event_kind_t::button_up);
                return up != nullptr && up->screen_point.x == x && up->click_count == 2;
            },
            5s);
    }
    const event_t* last_up = last(event_kind_t::button_up);
    ASSERT_TRUE(double_click) << (last_up == nullptr
                                      ? std::string("no button came up")
                                      : "the last came up at x " +
                                            std::to_string(last_up->screen_point.x) + ", click " +
                                            std::to_string(last_up->click_count));
    // Takes back the step added after the successful attempt: success on the first leaves x at
    // 160, and this returns it to 150.
    x -= 10;
    const event_t* down = last(event_kind_t::button_down);
    EXPECT_EQ(down->button, mouse_button_t::left);
    // The window-relative point is the screen point minus the window's origin 100,100: for x 150
    // it is (50, 30).
    EXPECT_EQ(down->point, (point_t{x - 100, 30}));
    EXPECT_EQ(down->screen_point, (point_t{x, 130}));
    // X reports wheel-up as button 4; one notch must arrive as wheel_dy 120.
    xdotool({"click", "4"});
    ASSERT_TRUE(pump_until([&] { return last(event_kind_t::wheel) != nullptr; }));
    EXPECT_EQ(last(event_kind_t::wheel)->wheel_dy, 120);
}

TEST_F(X11Desktop, ScreenFactsComeFromTheServer) {
    const auto monitors = system.monitors();
    ASSERT_FALSE(monitors.empty());
    // The test display is 1920 x 1080, so the sizes reported must match it.
    EXPECT_EQ(system.screen_size().width, 1920);
    EXPECT_EQ(system.screen_size().height, 1080);
    const rect_t work = system.work_area();
    EXPECT_GT(work.width(), 0);
    // Panels can take room from the work area, so it is only bounded by the screen height.
    EXPECT_LE(work.height(), 1080);
    const auto devices = system.display_devices();
    ASSERT_FALSE(devices.empty());
    ASSERT_TRUE(devices.front().current.has_value());
    EXPECT_EQ(devices.front().current->width, 1920);
    EXPECT_EQ(devices.front().current->height, 1080);
    const auto& modes = devices.front().modes;
    EXPECT_NE(std::find(modes.begin(), modes.end(), *devices.front().current), modes.end())
        << "the current mode is one of the listed modes";
    xdotool({"mousemove", "321", "123"});
    // The pointer moved by another program must be what cursor_pos reads.
    EXPECT_EQ(system.cursor_pos(), (point_t{321, 123}));
}

}  // namespace
