/*
 * Tests the main frame through the outside command table that window_commands builds, reading each
 * answer as a JS literal that wraps a JSON envelope. The fixture's callables record browser
 * requests, closed browsers, the published main window, content pushed to pages, log lines split
 * by level, and quit steps. A test completes a request by creating a browser in the test engine
 * and calling the request's created callback. Other cases cover the hidden frame window found by
 * its text, routing of other messages to added handlers, main page sizing, screen locking and
 * error answers that name the handler.
 */
#include "client/ui/main_frame.hpp"

#include <gtest/gtest.h>
#include <json/json.h>

#include "client/api/command_registry.hpp"
#include "client/ui/window_commands.hpp"
#include "tests/api/js_literal_reader.hpp"
#include "tests/ui/page_fixture.hpp"

namespace {

using testing_support::solid_frame;
using window::rect_t;

// A pending browser request; the page only gets its browser once created is called with the
// engine's id.
struct browser_request_t {
    std::string name;
    std::string url;
    window::extent_t size;
    std::function<void(engine::browser_id_t)> created;
};

class MainFrame : public ::testing::Test, protected testing_support::page_fixture_t {
protected:
    MainFrame()
        : frame(windows, engine, callables()), commands(tovik::ui::window_commands(frame)) {}

    tovik::ui::main_frame_callables_t callables() {
        tovik::ui::main_frame_callables_t callables;
        callables.log = [this](logger::level_t level, const std::string& text) {
            // Lines at info or above go to log_lines with the level's name in front; anything
            // lower goes bare into debug_lines.
            if (level >= logger::level_t::info) {
                log_lines.push_back(std::string(logger::level_name(level)) + ":" + text);
            } else {
                debug_lines.push_back(text);
            }
        };
        callables.create_browser = [this](const std::string& name, const std::string& url,
                                          window::handle_t, window::extent_t size,
                                          std::function<void(engine::browser_id_t)> created) {
            // Only recorded: no browser exists until a test calls create_requested_browser.
            requests.push_back({name, url, size, std::move(created)});
        };
        callables.close_browser = [this](const std::string& name) { closed.push_back(name); };
        callables.publish_main_window = [this](window::handle_t window) { published = window; };
        callables.call_to_browser = [this](const std::string& wnd_id, const std::string& content) {
            pushed.push_back(wnd_id + ":" + content);
        };
        callables.stop_player = [this] { quit_steps.push_back("stop player"); };
        callables.end_other_clients = [this] { quit_steps.push_back("end others"); };
        callables.end_client = [this] {
            quit_steps.push_back("end client");
            ++quits;
        };
        // Read on each call, so a test sets lock_setting_on before lock_screen.
        callables.lock_enabled = [this] { return lock_setting_on; };
        return callables;
    }

    // Runs the command and reads its envelope.
    Json::Value run(const std::string& name, const std::string& params) {
        // at throws for a command the table lacks; a failed unwrap or parse shows the raw text.
        const std::string answer = commands.at(name)(params);
        std::string text;
        EXPECT_TRUE(testing_support::read_js_literal(answer, text)) << answer;
        Json::Value envelope;
        EXPECT_TRUE(Json::Reader().parse(text, envelope)) << text;
        return envelope;
    }

    window::handle_t page(const std::string& wnd_id) { return frame.find_page_window(wnd_id); }

    // The browser host names the page's browser.
    engine::browser_id_t create_requested_browser(std::size_t request) {
        // The engine makes a 1x1 browser for the request's URL; created hands its id to the frame,
        // and the posted tasks that follow attach it.
        const engine::browser_id_t browser = engine.create_browser(requests.at(request).url, 1, 1);
        requests.at(request).created(browser);
        run_posted_tasks();
        return browser;
    }

    std::vector<browser_request_t> requests;
    std::vector<std::string> closed;
    window::handle_t published = 0;
    std::vector<std::string> pushed;
    std::vector<std::string> log_lines;
    std::vector<std::string> debug_lines;
    // What added event handlers saw; they stay with the frame until it goes, so this outlives it.
    std::vector<std::string> handled;
    std::vector<std::string> quit_steps;
    int quits = 0;
    bool lock_setting_on = true;
    tovik::ui::main_frame_t frame;
    tovik::outside_commands_t commands;
};

TEST_F(MainFrame, OtherProgramsFindTheHiddenFrameByItsTextAndQuitTheClientThroughIt) {
    // Found with an empty class name, by the window's text alone.
    const window::handle_t found = windows.find_window("", "@12221#skivora");
    ASSERT_NE(found, 0u);
    EXPECT_EQ(found, frame.frame_window());
    EXPECT_FALSE(windows.is_visible(found));

    EXPECT_TRUE(windows.post_message(found, tovik::ui::frame_quit_message, 0, 0));
    run_posted_tasks();
    EXPECT_EQ(quits, 1);
}

TEST_F(MainFrame, OtherMessagesGoToTheAddedHandlersUntilOneTakesThem) {
    // The first handler takes only wparam 1; the second takes everything. So message 1 stops at
    // the first, message 2 reaches both, and the handlers never see the quit message.
    frame.add_event_handler([&](const window::event_t& event) {
        handled.push_back("first " + std::to_string(event.wparam));
        return event.wparam == 1;
    });
    frame.add_event_handler([&](const window::event_t& event) {
        handled.push_back("second " + std::to_string(event.wparam));
        return true;
    });
    windows.post_message(frame.frame_window(), tovik::ui::frame_event_message, 1, 0);
    windows.post_message(frame.frame_window(), tovik::ui::frame_event_message, 2, 0);
    // The quit message stays the frame's own.
    windows.post_message(frame.frame_window(), tovik::ui::frame_quit_message, 0, 0);
    run_posted_tasks();
    EXPECT_EQ(handled, (std::vector<std::string>{"first 1", "first 2", "second 2"}));
    EXPECT_EQ(quits, 1);
}

TEST_F(MainFrame, MainReadyOnceAWindowedPagesBrowserExists) {
    // Request 0 is the off-screen ball's and request 1 the main page's, in the order pop_wnd
    // asked.
    run("pop_wnd", R"({"wnd_id":"ball","url":"http://127.0.0.1/b.html","osr":true})");
    create_requested_browser(0);
    EXPECT_FALSE(frame.main_ready());  // off-screen pages do not count
    run("pop_wnd", R"({"wnd_id":"main","url":"http://127.0.0.1/index.html"})");
    EXPECT_FALSE(frame.main_ready());
    create_requested_browser(1);
    EXPECT_TRUE(frame.main_ready());
}

TEST_F(MainFrame, PopWndPlacesAWindowedPageAndShowsItsPaintedFrames) {
    const Json::Value answer =
        run("pop_wnd", R"({"wnd_id":"shop","title":"Shop","url":"http://127.0.0.1/shop.html",)"
                       R"("location":"right_bottom","width":300,"height":200})");
    EXPECT_EQ(answer["code"].asInt(), 0);
    EXPECT_EQ(answer["msg"].asString(), "");

    const window::handle_t window = page("shop");
    ASSERT_NE(window, 0u);
    // right_bottom puts the 300x200 window in the corner of an area ending at x 1920, y 1040:
    // 1920−300=1620 and 1040−200=840.
    EXPECT_EQ(windows.window_rect(window), (rect_t{1620, 840, 1920, 1040}));
    EXPECT_EQ(windows.text(window), "Shop");
    EXPECT_TRUE(windows.is_visible(window));
    EXPECT_EQ(windows.foreground_window(), window);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].name, "shop");
    EXPECT_EQ(requests[0].url, "http://127.0.0.1/shop.html");
    EXPECT_EQ(requests[0].size.width, 300);

    const engine::browser_id_t browser = create_requested_browser(0);
    // The frame's sink routes the frame by browser id to the shop window.
    frame.sink()(solid_frame(browser, 300, 200, {0x00, 0x80, 0x00, 0xff}));
    run_posted_tasks();
    EXPECT_EQ(windows.frame(window).pixels.at(0), 0xff008000u);

    // The page gets the window's input once its browser exists.
    window::event_t click;
    click.kind = window::event_kind_t::button_down;
    click.button = window::mouse_button_t::left;
    click.point = {150, 150};
    // Delivered after the browser was attached; the engine records the click for that browser.
    windows.deliver(window, click);
    ASSERT_EQ(engine.mice.size(), 1u);
    EXPECT_EQ(engine.mice[0].first, browser);
}

TEST_F(MainFrame, TheMainPageIsSizedByTheScreensWidth) {
    struct case_t {
        int screen_width, screen_height;
        rect_t expected;
    };
    // On a 3840-wide screen the page keeps 1130x780, centred: (3840−1130)/2=1355 and
    // (2160−780)/2=690. On 4096 it doubles to 2260x1560: (4096−2260)/2=918 and (2160−1560)/2=300.
    const case_t cases[] = {
        {3840, 2160, rect_t::from_size(1355, 690, 1130, 780)},
        {4096, 2160, rect_t::from_size(918, 300, 2260, 1560)},
    };
    for (const case_t& c : cases) {
        const rect_t screen{0, 0, c.screen_width, c.screen_height};
        windows.set_monitors({{"test", screen, screen, true}});
        frame.open_main_page("main", "http://127.0.0.1/index.html", false, false);
        const window::handle_t main = page("main");
        ASSERT_NE(main, 0u);
        EXPECT_EQ(windows.window_rect(main), c.expected) << c.screen_width;
        // Dragged by its top 80 pixels up to x 1222, not below.
        EXPECT_EQ(frame.find_page(main)->drag_zone(), (rect_t{0, 0, 1222, 80}));
        // Closed so the next case opens a new main page; closing main also runs the quit steps,
        // which this test does not check.
        run("close_pop_wnd", R"({"wnd_id":"main"})");
    }
    // Without a URL there is no main page; "blank" names none either.
    for (const char* url : {"", "blank"}) {
        frame.open_main_page("main", url, false, false);
        EXPECT_EQ(page("main"), 0u) << url;
    }
}

TEST_F(MainFrame, TheMainPageLogsTheScreenItsSizeAndItsWindowAroundTheBrowser) {
    frame.open_main_page("main", "http://127.0.0.1/index.html", false, false);
    // On the default 1920x1080 screen the page keeps 1130x780, and all four lines log below info,
    // so they land in debug_lines.
    EXPECT_EQ(debug_lines, (std::vector<std::string>{
                               "当前分辨率大小=1920*1080", "调整分辨率大小=1130*780",
                               "实际创建浏览器窗口前=1130*780", "实际创建浏览器窗口后=1130*780"}));
}

TEST_F(MainFrame, ASecondPopWndShowsTheKnownWindowAgainInsteadOfMakingOne) {
    run("pop_wnd", R"({"wnd_id":"shop","width":300,"height":200})");
    const window::handle_t window = page("shop");
    run("hide_pop_wnd", R"({"wnd_id":"shop"})");
    EXPECT_FALSE(windows.is_visible(window));

    // The new size is ignored and no second browser is requested.
    run("pop_wnd", R"({"wnd_id":"shop","width":800,"height":600})");
    EXPECT_EQ(page("shop"), window);
    EXPECT_TRUE(windows.is_visible(window));
    EXPECT_EQ(windows.window_rect(window).width(), 300);
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(MainFrame, TheMainPageStartsHiddenUnderTheProductTitleAndIsPublished) {
    run("pop_wnd", R"({"wnd_id":"main","title":"main","width":1130,"height":780,"is_top":true})");
    const window::handle_t window = page("main");
    ASSERT_NE(window, 0u);
    EXPECT_EQ(published, window);
    EXPECT_FALSE(windows.is_visible(window));
    EXPECT_EQ(windows.text(window), "Talomir");
    // 1130x780 is centred in a 1920x1040 area: (1920−1130)/2=395 and (1040−780)/2=130.
    EXPECT_EQ(windows.window_rect(window), (rect_t{395, 130, 1525, 910}));
}

TEST_F(MainFrame, FullScreenAndOffscreenPagesCoverTheScreenWhateverTheirLocation) {
    run("pop_wnd", R"({"wnd_id":"full","location":"left_top","width":300,"height":200,)"
                   R"("is_fullscreen":true})");
    run("pop_wnd", R"({"wnd_id":"ball","location":"right_bottom","width":80,"height":80,)"
                   R"("osr":true,"title":"ignored"})");
    // Both cover the screen's full 1920x1080, not the 1040-high area that right_bottom used.
    EXPECT_EQ(windows.window_rect(page("full")), (rect_t{0, 0, 1920, 1080}));
    EXPECT_EQ(windows.window_rect(page("ball")), (rect_t{0, 0, 1920, 1080}));
    // Off-screen pages without a taskbar button go by their class's name.
    EXPECT_EQ(windows.text(page("ball")), "OSRWindow");
    EXPECT_EQ(windows.find_window("OSRWindow", "OSRWindow"), page("ball"));
    EXPECT_TRUE(windows.is_visible(page("ball")));
    // Over a game, an off-screen page gives the keyboard back to it after a click.
    EXPECT_TRUE(frame.find_page(page("ball"))->options().yields_focus_to_game);
    EXPECT_FALSE(frame.find_page(page("full"))->options().yields_focus_to_game);
}

TEST_F(MainFrame, ClosingHidesOffscreenPagesAndDestroysWindowedOnes) {
    run("pop_wnd", R"({"wnd_id":"ball","osr":true})");
    run("pop_wnd", R"({"wnd_id":"shop","width":300,"height":200})");
    const window::handle_t ball = page("ball");
    const window::handle_t shop = page("shop");

    // Closing an off-screen page only hides it, so show_pop_wnd can bring it back.
    EXPECT_EQ(run("close_pop_wnd", R"({"wnd_id":"ball"})")["code"].asInt(), 0);
    EXPECT_TRUE(windows.exists(ball));
    EXPECT_FALSE(windows.is_visible(ball));
    run("show_pop_wnd", R"({"wnd_id":"ball"})");
    EXPECT_TRUE(windows.is_visible(ball));

    // A windowed page is destroyed and its browser closed, without quitting the client.
    run("close_pop_wnd", R"({"wnd_id":"shop"})");
    EXPECT_FALSE(windows.exists(shop));
    EXPECT_EQ(page("shop"), 0u);
    EXPECT_EQ(closed, std::vector<std::string>{"shop"});
    EXPECT_EQ(quits, 0);
}

TEST_F(MainFrame, ClosingIndexQuitsTheClientInOrderOnce) {
    frame.add_quit_handler([this] { quit_steps.push_back("tray icon removed"); });
    // Closing "index" answers an empty string rather than an envelope. Added quit handlers run
    // before the frame's own steps, and one info line is logged.
    EXPECT_EQ(commands.at("close_pop_wnd")(R"({"wnd_id":"index"})"), "");
    EXPECT_EQ(quit_steps, (std::vector<std::string>{"tray icon removed", "stop player",
                                                    "end others", "end client"}));
    EXPECT_EQ(log_lines, (std::vector<std::string>{"info:main process quit"}));
    // A second way out while leaving changes nothing.
    windows.post_message(frame.frame_window(), tovik::ui::frame_quit_message, 0, 0);
    run_posted_tasks();
    EXPECT_EQ(quits, 1);
}

TEST_F(MainFrame, ClosingTheMainWindowClosesItsBrowserAndQuitsTheClient) {
    // Closing "main" both closes its browser and quits the client.
    run("pop_wnd", R"({"wnd_id":"main","width":300,"height":200})");
    run("close_pop_wnd", R"({"wnd_id":"main"})");
    EXPECT_EQ(closed, (std::vector<std::string>{"main"}));
    EXPECT_EQ(page("main"), 0u);
    EXPECT_EQ(quit_steps.back(), "end client");
    EXPECT_EQ(quits, 1);
}

TEST_F(MainFrame, ToBrowserReachesOnlyPagesTheFrameKnows) {
    run("pop_wnd", R"({"wnd_id":"shop","url":"http://127.0.0.1/shop.html"})");
    run("pop_wnd", R"({"wnd_id":"hoverball","url":"http://127.0.0.1/b.html","osr":true})");
    // Known pages get their content pushed; an unknown wnd_id and unreadable text still answer 0
    // but push nothing.
    for (const char* params : {R"({"wnd_id":"shop","content":"{\"type\":1}"})",
                               R"({"wnd_id":"hoverball","content":"x"})",
                               R"({"wnd_id":"nobody","content":"lost"})", "not json"}) {
        const Json::Value answer = run("to_browser", params);
        EXPECT_EQ(answer["code"].asInt(), 0) << params;
        EXPECT_EQ(answer["msg"].asString(), "") << params;
    }
    EXPECT_EQ(pushed, (std::vector<std::string>{R"(shop:{"type":1})", "hoverball:x"}));
    // Members of the wrong kind answer with the handler's name.
    const Json::Value wrong = run("to_browser", R"({"wnd_id":["shop"]})");
    EXPECT_EQ(wrong["code"].asInt(), -1);
    // rfind at position 0 tests that the message starts with the prefix.
    EXPECT_EQ(wrong["msg"].asString().rfind("CMainFrame::to_browser", 0), 0u)
        << wrong["msg"].asString();
}

TEST_F(MainFrame, ABrowserThatArrivesAfterItsWindowClosedIsClosedToo) {
    run("pop_wnd", R"({"wnd_id":"shop","width":300,"height":200})");
    run("close_pop_wnd", R"({"wnd_id":"shop"})");
    // The frame closes a browser that comes for a window already gone, so the engine no longer
    // counts it alive.
    const engine::browser_id_t browser = create_requested_browser(0);
    EXPECT_EQ(engine.alive.count(browser), 0u);
}

TEST_F(MainFrame, WindowStateCommands) {
    run("pop_wnd", R"({"wnd_id":"shop","location":"left_top","width":300,"height":200})");
    run("pop_wnd", R"({"wnd_id":"ball","osr":true})");
    const window::handle_t shop = page("shop");
    const window::handle_t ball = page("ball");

    run("show_maxsized", R"({"wnd_id":"shop"})");
    // Maximised, a windowed page covers the full 1920x1080; restore returns it to 300x200 at
    // left_top.
    EXPECT_EQ(windows.window_rect(shop), (rect_t{0, 0, 1920, 1080}));
    run("show_restore", R"({"wnd_id":"shop"})");
    EXPECT_EQ(windows.window_rect(shop), (rect_t{0, 0, 300, 200}));

    run("show_minsized", R"({"wnd_id":"shop"})");
    run("show_minsized", R"({"wnd_id":"ball"})");
    EXPECT_TRUE(windows.is_minimized(shop));
    EXPECT_TRUE(windows.is_minimized(ball));
    // show_maxsized leaves the off-screen ball minimised, while show_restore below does act on it.
    run("show_maxsized", R"({"wnd_id":"ball"})");  // windowed pages only
    EXPECT_TRUE(windows.is_minimized(ball));
    run("show_restore", R"({"wnd_id":"ball"})");
    EXPECT_FALSE(windows.is_minimized(ball));
    // show_pop_wnd also undoes minimising and brings the page to the front.
    run("show_pop_wnd", R"({"wnd_id":"shop"})");
    EXPECT_FALSE(windows.is_minimized(shop));
    EXPECT_EQ(windows.foreground_window(), shop);
}

TEST_F(MainFrame, DragWndTakesEdgesNotASize) {
    run("pop_wnd", R"({"wnd_id":"shop","width":400,"height":300})");
    create_requested_browser(0);
    // w and h are read as the right and bottom edges, so the zone runs from x 100 to 200. A press
    // at 250 would lie inside if w were a width (100+200=300).
    run("drag_wnd", R"({"wnd_id":"shop","x":100,"y":0,"w":200,"h":20})");
    // Only a drag from left of the zone's right edge (200) moves the window.
    for (const auto& [x, drags] : {std::pair{150, true}, {250, false}}) {
        const rect_t before = windows.window_rect(page("shop"));
        window::event_t press;
        press.kind = window::event_kind_t::button_down;
        press.button = window::mouse_button_t::left;
        press.point = {x, 10};
        // Screen coordinates are the window's top-left corner plus the client point.
        press.screen_point = {before.left + x, before.top + 10};
        windows.deliver(page("shop"), press);
        window::event_t move;
        move.kind = window::event_kind_t::mouse_move;
        // The move counts as a drag only while the left-button modifier is held.
        move.modifiers = window::mod_left_button;
        move.point = {x + 30, 10};
        move.screen_point = {before.left + x + 30, before.top + 10};
        windows.deliver(page("shop"), move);
        window::event_t release = press;
        release.kind = window::event_kind_t::button_up;
        windows.deliver(page("shop"), release);
        // A press inside the zone moves the window by the pointer's 30 pixels; one outside leaves
        // it in place.
        EXPECT_EQ(windows.window_rect(page("shop")).left, before.left + (drags ? 30 : 0)) << x;
    }
}

class LockScreen : public MainFrame {
protected:
    // Another program's window that the user activates.
    window::handle_t other_window() {
        window::window_options_t options;
        options.rect = rect_t::from_size(0, 0, 500, 500);
        options.visible = true;
        // The window declines all events; it only exists to compete for the front.
        return windows.create_window(
            options, [](window::handle_t, const window::event_t&) { return false; });
    }
};

TEST_F(LockScreen, ALockedWindowTakesTheFrontBackUntilUnlocked) {
    run("pop_wnd", R"({"wnd_id":"lock","width":300,"height":200})");
    const window::handle_t lock = page("lock");
    const window::handle_t other = other_window();
    windows.set_foreground(other);
    EXPECT_EQ(run("lock_screen", R"({"wnd_id":"lock"})")["code"].asInt(), 0);
    EXPECT_EQ(windows.foreground_window(), lock);

    // Once locked, any activation of another window is undone, and keyboard focus returns to the
    // lock too.
    windows.set_foreground(other);
    EXPECT_EQ(windows.foreground_window(), lock);
    EXPECT_EQ(windows.focus_window(), lock);

    run("unlock_screen", R"({"wnd_id":"lock"})");
    // Unlocking hides the page but keeps its window.
    EXPECT_FALSE(windows.is_visible(lock));
    windows.set_foreground(other);
    EXPECT_EQ(windows.foreground_window(), other);
    EXPECT_TRUE(windows.exists(lock));  // shown again later by show_pop_wnd
}

TEST_F(LockScreen, TheLockTimerTakesTheFrontBackEvenWithoutAnEvent) {
    run("pop_wnd", R"({"wnd_id":"lock","width":300,"height":200})");
    run("lock_screen", R"({"wnd_id":"lock"})");
    // Another window is put above without the locked one hearing of it.
    const window::handle_t other = other_window();
    // Raised through the z order alone, so the lock hears no activation event.
    windows.set_z_order(other, window::z_order_t::topmost);
    ASSERT_EQ(windows.z_order().front(), other);

    // A timer of the loop wakes the wait below even if the lock's own timer never fires.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    windows.loop().add_timer(std::chrono::milliseconds(50), [] {});
    windows.loop().run_until([&] {
        return windows.z_order().front() == page("lock") ||
               std::chrono::steady_clock::now() > deadline;
    });
    EXPECT_EQ(windows.z_order().front(), page("lock"));
}

TEST_F(LockScreen, WithLockingOffTheWindowIsOnlyRaisedOnce) {
    lock_setting_on = false;
    run("pop_wnd", R"({"wnd_id":"lock","width":300,"height":200})");
    run("lock_screen", R"({"wnd_id":"lock"})");
    // With locking off, lock_screen still raises the page once, but another window can then take
    // the front.
    EXPECT_EQ(windows.foreground_window(), page("lock"));
    const window::handle_t other = other_window();
    windows.set_foreground(other);
    EXPECT_EQ(windows.foreground_window(), other);
}

TEST_F(LockScreen, TwoLocksAreUndoneByOneUnlock) {
    run("pop_wnd", R"({"wnd_id":"lock","width":300,"height":200})");
    run("lock_screen", R"({"wnd_id":"lock"})");
    // Locks are not counted: a second lock_screen changes nothing, so one unlock frees the page.
    run("lock_screen", R"({"wnd_id":"lock"})");
    run("unlock_screen", R"({"wnd_id":"lock"})");
    const window::handle_t other = other_window();
    windows.set_foreground(other);
    EXPECT_EQ(windows.foreground_window(), other);
}

TEST_F(LockScreen, OffscreenWindowsAreNeverLocked) {
    run("pop_wnd", R"({"wnd_id":"hoverball","osr":true})");
    // lock_screen on an off-screen page answers 0 without locking it.
    EXPECT_EQ(run("lock_screen", R"({"wnd_id":"hoverball"})")["code"].asInt(), 0);
    const window::handle_t other = other_window();
    windows.set_foreground(other);
    EXPECT_EQ(windows.foreground_window(), other);
    // Unlocking a window never locked hides it; an off-screen one it leaves alone.
    EXPECT_EQ(run("unlock_screen", R"({"wnd_id":"hoverball"})")["code"].asInt(), 0);
    EXPECT_TRUE(windows.is_visible(page("hoverball")));
}

TEST_F(MainFrame, UnknownIdentifiersAndUnreadableTextSucceedWithoutEffect) {
    for (const char* name :
         {"close_pop_wnd", "show_pop_wnd", "hide_pop_wnd", "show_minsized", "show_maxsized",
          "show_restore", "drag_wnd", "lock_screen", "unlock_screen"}) {
        // An unknown identifier, unreadable text and an empty string all answer code 0 for every
        // command listed.
        for (const char* params : {R"({"wnd_id":"nobody"})", "not json", ""}) {
            EXPECT_EQ(run(name, params)["code"].asInt(), 0) << name << " " << params;
        }
    }
    EXPECT_EQ(quits, 0);
    // Unreadable pop_wnd text reads as an empty object: a page window without identifier.
    EXPECT_EQ(run("pop_wnd", "not json")["code"].asInt(), 0);
    // The empty identifier now names a real page window.
    EXPECT_NE(page(""), 0u);
    // For "{}", query_index_url answers an empty string.
    EXPECT_EQ(commands.at("query_index_url")("{}"), "");
}

TEST_F(MainFrame, MembersOfTheWrongKindAnswerWithTheHandlersName) {
    struct case_t {
        const char* command;
        const char* params;
        const char* prefix;
    };
    // Each command answers −1 when a member has the wrong kind, and its message starts with the
    // handler's name followed by more text.
    const case_t cases[] = {
        {"pop_wnd", R"({"wnd_id":"shop","width":"wide"})", "CMainFrame::handler_web_single_page"},
        {"close_pop_wnd", R"({"wnd_id":[1]})", "CMainFrame::handler_show_web_single_page"},
        {"show_pop_wnd", R"({"wnd_id":"x","is_top":"yes"})",
         "CMainFrame::handler_show_web_single_page"},
        {"hide_pop_wnd", R"({"wnd_id":{}})", "CMainFrame::handler_hide_single_page"},
        {"show_minsized", R"({"wnd_id":{}})", "CMainFrame::handler_show_minsized_single_page"},
        {"show_maxsized", R"({"wnd_id":{}})", "CMainFrame::handler_show_maxsized_single_page"},
        {"show_restore", R"({"wnd_id":{}})", "CMainFrame::handler_show_restore_single_page"},
        {"drag_wnd", R"({"wnd_id":"x","x":"left"})", "CMainFrame::handler_drag_area"},
        {"lock_screen", R"({"wnd_id":[]})", "CMainFrame::lock_screen"},
        {"unlock_screen", R"({"wnd_id":[]})", "CMainFrame::unlock_screen"},
    };
    for (const case_t& c : cases) {
        const Json::Value answer = run(c.command, c.params);
        EXPECT_EQ(answer["code"].asInt(), -1) << c.command;
        const std::string msg = answer["msg"].asString();
        EXPECT_EQ(msg.rfind(c.prefix, 0), 0u) << msg;
        EXPECT_GT(msg.size(), std::string(c.prefix).size()) << msg;
    }
    // The rejected pop_wnd for "shop" created no window.
    EXPECT_EQ(page("shop"), 0u);
}

}  // namespace
