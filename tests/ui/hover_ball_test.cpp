// The hover ball and its watcher, the player-window command and the frame's events on the
// headless backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "client/ui/frame_events.hpp"
#include "client/ui/player_window_state.hpp"
#include "platform/window/key_codes.hpp"
#include "tests/ui/frame_handles_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using window::rect_t;
using window::show_t;

class HoverBall : public ::testing::Test, protected testing_support::frame_handles_fixture_t {
protected:
    // The ball's page has loaded.
    void ball_page_loads() { post(tovik::ui::frame_event_message, tovik::ui::ball_page_loaded); }

    Json::Value varnel_window(const std::string& params) {
        // commands().at throws for an unknown name. The answer has text before its JSON, so
        // parsing starts at the first '{'. Posted tasks run afterwards because the command leaves
        // window work to the window thread.
        const std::string answer = handles.commands().at("varnel_window")(params);
        Json::Value envelope;
        EXPECT_TRUE(Json::Reader().parse(answer.substr(answer.find('{')), envelope)) << answer;
        run_posted_tasks();
        return envelope;
    }
};

TEST_F(HoverBall, NothingHappensBeforeTheBallsPageHasLoaded) {
    open_player("borderless");
    handles.watch();
    EXPECT_FALSE(ball_shown());
    EXPECT_TRUE(deliveries.empty());
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(HoverBall, ShowsOverAPlayerInFrontAndHidesOtherwise) {
    struct case_t {
        const char* name;
        const char* mode;  // nullptr: no player
        show_t then;
        bool in_front;
        bool enabled;
        bool shown;
    };
    // Minimised or shown behind the main page still shows the ball; a hidden player, a
    // switched-off ball or no player does not.
    const case_t cases[] = {
        {"decorated in front", "decorated", show_t::show, true, true, true},
        {"borderless in front", "borderless", show_t::show, true, true, true},
        {"full screen in front", "fullscreen", show_t::show, true, true, true},
        {"decorated behind the main page", "decorated", show_t::show, false, true, true},
        {"minimised behind the main page", "borderless", show_t::minimize, false, true, true},
        {"hidden", "borderless", show_t::hide, false, true, false},
        {"ball switched off", "borderless", show_t::show, true, false, false},
        {"no player", nullptr, show_t::show, false, true, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Sent again for each case so every case starts from a loaded ball page.
        ball_page_loads();
        if (c.mode != nullptr) {
            open_player(c.mode);
            windows.show(player, c.then);
            // A case not in front hands the foreground to the main page instead.
            windows.set_foreground(c.in_front ? player : main_window());
        }
        flags().ball_enabled = c.enabled;
        handles.watch();
        EXPECT_EQ(ball_shown(), c.shown);
        if (c.shown) {
            // A shown ball is a child-style window at the front of the z order.
            EXPECT_EQ(windows.style(ball_window()).child, true);
            EXPECT_EQ(windows.z_order().front(), ball_window());
        }
        if (player != 0) {
            // With the player destroyed, the next watch must hide the ball, so each case starts
            // hidden.
            windows.destroy_window(player);
            player = 0;
        }
        handles.watch();
        EXPECT_FALSE(ball_shown());
        // A borderless player in front sets player_fullscreen, which would otherwise carry into
        // the next case.
        flags().player_fullscreen = false;
    }
    // Without a player the watcher looked three times, half a second apart.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 500ms), 3 * 9);
}

// wants_ball needs a nonzero window that is visible and not both minimised and in front; minimised
// behind still counts.
TEST(PlayerWindowState, TheBallLiesOverAPlayerThatIsNeitherHiddenNorMinimisedInFront) {
    struct case_t {
        const char* name;
        window::handle_t window;
        bool visible;  // shown or minimised
        bool minimized;
        bool foreground;
        bool wants_ball;
    };
    const case_t cases[] = {
        {"shown in front", 7, true, false, true, true},
        {"shown behind", 7, true, false, false, true},
        {"minimised behind", 7, true, true, false, true},
        {"minimised and still the foreground window", 7, true, true, true, false},
        {"hidden", 7, false, false, false, false},
        {"hidden while minimised", 7, false, true, false, false},
        {"no player", 0, false, false, false, false},
    };
    for (const case_t& c : cases) {
        tovik::ui::player_window_state_t state;
        state.window = c.window;
        state.visible = c.visible;
        state.minimized = c.minimized;
        state.foreground = c.foreground;
        EXPECT_EQ(state.wants_ball(), c.wants_ball) << c.name;
    }
}

// read_player_window keeps minimized set through a hide and a later show; only restore clears it.
// A destroyed window reads as not visible.
TEST_F(HoverBall, ThePlayersStateReadsMinimisedAsVisibleAndHiddenAsNot) {
    open_player("borderless");
    struct case_t {
        const char* name;
        show_t how;
        bool visible;
        bool minimized;
    };
    for (const case_t& c : {case_t{"minimised", show_t::minimize, true, true},
                            case_t{"hidden while minimised", show_t::hide, false, true},
                            case_t{"shown again, still minimised", show_t::show, true, true},
                            case_t{"restored", show_t::restore, true, false},
                            case_t{"hidden", show_t::hide, false, false}}) {
        windows.show(player, c.how);
        const tovik::ui::player_window_state_t state =
            tovik::ui::read_player_window(windows, player);
        EXPECT_EQ(state.visible, c.visible) << c.name;
        EXPECT_EQ(state.minimized, c.minimized) << c.name;
    }
    windows.destroy_window(player);
    EXPECT_FALSE(tovik::ui::read_player_window(windows, player).visible);
}

TEST_F(HoverBall, ABorderlessPlayerInFrontCoversTheDesktopADecoratedOneTheCursorsMonitor) {
    ball_page_loads();
    // x 2500 lies on the right monitor, which spans 1920 to 4480.
    windows.set_cursor_pos({2500, 500});
    open_player("decorated");
    handles.watch();
    // A decorated player covers the cursor's monitor, and the player is not taken as full screen.
    EXPECT_EQ(windows.window_rect(ball_window()), (rect_t{1920, 0, 4480, 1440}));
    EXPECT_FALSE(flags().player_fullscreen);

    windows.destroy_window(player);
    // This pass hides the ball, so the next player's placement is worked out afresh.
    handles.watch();
    open_player("borderless");
    handles.watch();
    EXPECT_TRUE(flags().player_fullscreen);
    // A borderless player in front sets player_fullscreen, and the ball spans the whole desktop
    // rather than one monitor.
    EXPECT_EQ(windows.window_rect(ball_window()), windows.desktop_rect());
}

TEST_F(HoverBall, OncePlacedTheBallStaysOnItsMonitorUntilHidden) {
    ball_page_loads();
    windows.set_cursor_pos({100, 100});
    open_player("decorated");
    handles.watch();
    const rect_t left{0, 0, 1920, 1080};
    EXPECT_EQ(windows.window_rect(ball_window()), left);

    windows.set_cursor_pos({3000, 100});
    // The cursor is now on the right monitor, yet over two passes the ball keeps its left
    // placement.
    handles.watch();
    handles.watch();
    EXPECT_EQ(windows.window_rect(ball_window()), left);
    EXPECT_TRUE(ball_shown());

    // Minimised behind the main page, the player keeps its ball where it was.
    windows.show(player, show_t::minimize);
    handles.watch();
    EXPECT_TRUE(ball_shown());
    EXPECT_EQ(windows.window_rect(ball_window()), left);
    // Hidden, the player takes the ball away; back in front, the ball follows the cursor.
    windows.show(player, show_t::hide);
    handles.watch();
    EXPECT_FALSE(ball_shown());
    windows.show(player, show_t::restore);
    windows.set_foreground(player);
    handles.watch();
    // Hiding dropped the placement, so the ball now covers the monitor under the cursor at x 3000,
    // the right one.
    EXPECT_EQ(windows.window_rect(ball_window()), (rect_t{1920, 0, 4480, 1440}));
}

TEST_F(HoverBall, ThePageHearsOfEachChangeOnlyOnce) {
    ball_page_loads();
    open_player("decorated");
    windows.show(player, show_t::hide);
    // Hidden from the start: nothing to tell.
    handles.watch();
    // Two passes per state check that repeating a state sends nothing new.
    handles.watch();
    EXPECT_TRUE(ballshows().empty());
    windows.show(player, show_t::show);
    windows.set_foreground(player);
    handles.watch();
    handles.watch();
    windows.show(player, show_t::hide);
    handles.watch();
    handles.watch();
    EXPECT_EQ(ballshows(), (std::vector<bool>{true, false}));
    // The envelope around the event.
    EXPECT_EQ(deliveries.back().second,
              R"({"code":0,"data":{"ips":{"show_flg":false},"type":"ballshow"},"msg":""})");
}

TEST_F(HoverBall, TheWatcherAndTheCommandThreadMeetTheWindowThreadOnlyThroughItsLoop) {
    ball_page_loads();
    post(tovik::ui::frame_hotkeys_message, 1);
    open_player("decorated");
    constexpr int passes = 60;
    // Counts threads still running; the loop below stops once both have finished.
    std::atomic<int> running{2};
    // The timed-task thread's watcher and the command thread's varnel_window, while the window
    // thread turns the ball on and off and handles the hotkeys.
    std::thread watcher([&] {
        for (int pass = 0; pass < passes; ++pass) {
            handles.watch();
        }
        --running;
    });
    std::thread commands([&] {
        for (int call = 0; call < passes / 2; ++call) {
            // 30 calls alternate minimise and show; the last, call 29, is odd and so shows the
            // player, which the check after the loop relies on.
            handles.commands().at("varnel_window")(call % 2 == 0 ? R"({"type":"minisize"})"
                                                                 : R"({"type":"show"})");
        }
        --running;
    });
    int turn = 0;
    // Runs on the window thread every millisecond while the threads live. turn is incremented
    // first, so the first post is ball_off and the next ball_on; each tick also presses
    // ctrl+backslash.
    const auto beat = windows.loop().add_timer(1ms, [&] {
        if (running > 0) {
            windows.post_message(frame.frame_window(), tovik::ui::frame_event_message,
                                 ++turn % 2 == 0 ? tovik::ui::ball_on : tovik::ui::ball_off, 0);
            windows.press_keys(window::mod_control, window::key::backslash);
        }
    });
    // The loop runs on this thread, the window thread, until both workers have finished.
    windows.loop().run_until([&] { return running == 0; });
    windows.loop().remove_timer(beat);
    watcher.join();
    commands.join();
    // Drains whatever the timer posted in its last ticks.
    run_posted_tasks();

    // The last command showed the player: with the ball on, the next pass shows the ball.
    flags().ball_enabled = true;
    handles.watch();
    EXPECT_TRUE(ball_shown());
    // However the threads met, the page heard of each change once.
    const std::vector<bool> shows = ballshows();
    ASSERT_FALSE(shows.empty());
    EXPECT_TRUE(shows.back());
    // adjacent_find returns end only if no two consecutive show_flg values are equal, so each
    // delivery differs from the one before it.
    EXPECT_EQ(std::adjacent_find(shows.begin(), shows.end()), shows.end());
}

TEST_F(HoverBall, TheExclusiveModeMessageSetsAndClearsFullScreen) {
    // wparam 1 sets player_fullscreen; 0 clears it.
    post(tovik::ui::player_mode_message, 1);
    EXPECT_TRUE(flags().player_fullscreen);
    post(tovik::ui::player_mode_message, 0);
    EXPECT_FALSE(flags().player_fullscreen);
}

TEST_F(HoverBall, VarnelWindowWithoutAPlayerAnswersMinusOneAfterThreeLooks) {
    const Json::Value answer = varnel_window(R"({"type":"show"})");
    EXPECT_EQ(answer["code"].asInt(), -1);
    EXPECT_EQ(answer["msg"].asString(), "CMainFrame::varnel_windownot find varnel window");
    EXPECT_EQ(answer["data"].asString(), "");
    // Three recorded half-second pauses, none of them waited in real time.
    EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{500ms, 500ms, 500ms}));
}

TEST_F(HoverBall, VarnelWindowMovesThePlayerAndTheMainPage) {
    open_player("borderless");
    EXPECT_EQ(varnel_window(R"({"type":"minisize"})")["code"].asInt(), 0);
    EXPECT_TRUE(windows.is_minimized(player));
    EXPECT_TRUE(windows.is_visible(main_window()));
    EXPECT_EQ(windows.foreground_window(), main_window());
    // After minisize the ball waits to come back when the player does.
    EXPECT_TRUE(flags().ball_resume_pending);

    EXPECT_EQ(varnel_window(R"({"type":"show"})")["code"].asInt(), 0);
    EXPECT_TRUE(windows.is_visible(player));
    EXPECT_EQ(windows.foreground_window(), player);
    // The player comes to the front without being made topmost.
    EXPECT_FALSE(windows.style(player).topmost);

    EXPECT_EQ(varnel_window(R"({"type":"hide"})")["code"].asInt(), 0);
    EXPECT_FALSE(windows.is_visible(player));
    EXPECT_FALSE(windows.is_visible(main_window()));
    // hide hides both the player and the main page, and switches the ball off.
    EXPECT_FALSE(flags().ball_enabled);

    // Other types and unreadable texts change nothing.
    for (const char* params : {R"({"type":"other"})", "not json", R"({"type":5})"}) {
        EXPECT_EQ(varnel_window(params)["code"].asInt(), 0) << params;
        EXPECT_FALSE(windows.is_visible(player)) << params;
    }
}

TEST_F(HoverBall, AfterHideThePlayerBackInFrontBringsTheBallBack) {
    ball_page_loads();
    open_player("decorated");
    varnel_window(R"({"type":"hide"})");
    handles.watch();
    EXPECT_FALSE(ball_shown());
    varnel_window(R"({"type":"show"})");
    handles.watch();
    // show clears the pending resume and switches the ball back on, and the next pass shows it.
    EXPECT_TRUE(flags().ball_enabled);
    EXPECT_FALSE(flags().ball_resume_pending);
    EXPECT_TRUE(ball_shown());
}

TEST_F(HoverBall, FrameEventsSwitchTheBall) {
    struct case_t {
        std::uint32_t event;
        std::uint32_t argument;
        bool before;
        bool after;
    };
    open_player("decorated");
    for (const case_t& c :
         {case_t{3, 0, false, true}, case_t{4, 0, true, false}, case_t{5, 1, false, true},
          case_t{5, 0, true, false}, case_t{9, 0, true, true}}) {
        flags().ball_enabled = c.before;
        post(tovik::ui::frame_event_message, c.event, c.argument);
        EXPECT_EQ(flags().ball_enabled, c.after) << c.event << " " << c.argument;
    }
    // The two log lines are checked once after all cases.
    EXPECT_TRUE(logged("press win key to show ball windows 1:0"));
    EXPECT_TRUE(logged("press win key to show ball windows 2:0"));
}

TEST_F(HoverBall, ShowAllBringsBackTheMainPageAndThePlayer) {
    open_player("decorated");
    windows.show(player, show_t::minimize);
    windows.show(main_window(), show_t::hide);
    flags().ball_enabled = false;
    // With argument 1 the main page and the player come back, the player in front, and the ball is
    // switched on.
    post(tovik::ui::frame_event_message, tovik::ui::show_all_windows, 1);
    EXPECT_TRUE(windows.is_visible(main_window()));
    EXPECT_TRUE(windows.is_visible(player));
    EXPECT_EQ(windows.foreground_window(), player);
    EXPECT_TRUE(flags().ball_enabled);
    EXPECT_TRUE(logged("press hot key to show all windows 1:1"));

    // An exclusive player keeps the ball off.
    flags().player_fullscreen = true;
    // While player_fullscreen is set, the same event leaves the ball off.
    post(tovik::ui::frame_event_message, tovik::ui::show_all_windows, 1);
    EXPECT_FALSE(flags().ball_enabled);
}

TEST_F(HoverBall, MinimisePlayerEventMinimisesItAndShowsTheMainPage) {
    open_player("decorated");
    // The event with argument 1 logs only the "1:1" line.
    post(tovik::ui::frame_event_message, tovik::ui::minimize_player, 1);
    EXPECT_TRUE(windows.is_minimized(player));
    EXPECT_TRUE(windows.is_visible(main_window()));
    EXPECT_TRUE(logged("press hot key to minimize varnel 1:1"));
    EXPECT_FALSE(logged("press hot key to minimize varnel 2:1"));
}

TEST_F(HoverBall, TheMainPageShowsWhenReadyOrAfterFourHalfSecondLooks) {
    // The frame's create_browser never makes a browser, so the main page is never ready and can
    // only show once its looks run out.
    post(tovik::ui::frame_event_message, tovik::ui::main_page_loaded);
    // Its browser has not come yet: the page is not ready and stays hidden for now.
    EXPECT_FALSE(windows.is_visible(main_window()));
    const auto start = std::chrono::steady_clock::now();
    // The loop waits for its next timer after each turn: a beat lets it look again.
    const auto beat = windows.loop().add_timer(20ms, [] {});
    windows.loop().run_until([this] { return windows.is_visible(main_window()); });
    windows.loop().remove_timer(beat);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Four half-second looks make 2000 ms of real time, not recorded sleeps; the bound of 1900 ms
    // leaves room for timer slack.
    EXPECT_GE(waited, 1900ms);
    EXPECT_TRUE(windows.is_visible(main_window()));
}

}  // namespace
