// Pages on a display show in Chromium's own windows: the windows Chromium opens are paired with
// their browsers in order and adopted into the page windows, pop-ups get windows a person can
// close, and the transparent kind keeps painting from a window kept out of sight.
#include <gtest/gtest.h>

#include "client/ui/browser_window_queue.hpp"
#include "client/ui/main_frame.hpp"
#include "tests/ui/page_fixture.hpp"

namespace {

using window::event_kind_t;

// Whichever of a browser report or a window's appearance comes first, the k-th browser is paired
// with the k-th window. For bwwbwb, browser 0 waits and window 100 pairs with it; window 101 waits
// until browser 1 arrives, and window 102 waits for browser 2. Every order must therefore give the
// same three pairs.
TEST(BrowserWindowQueue, PairsWindowsWithTheirBrowsersInOrderWhicheverComesFirst) {
    struct case_t {
        const char* name;
        std::string steps;  // b: the engine reports the next browser, w: the next window appears
    };
    const std::vector<case_t> cases{
        {"browsers first", "bbbwww"},
        {"windows first", "wwwbbb"},
        {"interleaved", "bwwbwb"},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<engine::browser_id_t, window::handle_t>> paired;
        tovik::ui::browser_window_queue_t queue(
            [&](const engine::page_window_opened_t& opened, window::handle_t window) {
                paired.emplace_back(opened.browser, window);
            });
        engine::browser_id_t next_browser = 0;
        window::handle_t next_window = 100;
        for (const char step : c.steps) {
            if (step == 'b') {
                // The second field, false, marks the browser as no pop-up, the same flag
                // chromium_opens passes as popup.
                queue.browser_opened({next_browser++, false});
            } else {
                queue.window_appeared(next_window++);
            }
        }
        const std::vector<std::pair<engine::browser_id_t, window::handle_t>> expected{
            {0, 100}, {1, 101}, {2, 102}};
        EXPECT_EQ(paired, expected) << c.name;
    }
}

// Gives each test a main_frame_t with adoption switched on, over the fake windows and engine of
// page_fixture_t.
class AdoptedPages : public ::testing::Test, protected testing_support::page_fixture_t {
protected:
    static constexpr const char* chromium_class = "skivora_browser";

    // Base classes are built before members, so windows and engine exist when frame is constructed
    // from them.
    AdoptedPages() : frame(windows, engine, callables(), config()) {}

    tovik::ui::main_frame_config_t config() {
        tovik::ui::main_frame_config_t config;
        config.adopt_browser_windows = true;
        return config;
    }
    tovik::ui::main_frame_callables_t callables() {
        tovik::ui::main_frame_callables_t callables;
        callables.log = [](logger::level_t, const std::string&) {};
        callables.create_browser = [this](const std::string&, const std::string& url,
                                          window::handle_t, window::extent_t,
                                          std::function<void(engine::browser_id_t)> created) {
            // The browser is created at once and its id handed to created without any waiting.
            created(engine.create_browser(url, 1, 1));
        };
        callables.close_browser = [](const std::string&) {};
        callables.publish_main_window = [](window::handle_t) {};
        callables.call_to_browser = [](const std::string&, const std::string&) {};
        callables.stop_player = [] {};
        callables.end_other_clients = [] {};
        callables.end_client = [] {};
        callables.lock_enabled = [] { return true; };
        return callables;
    }

    // Chromium opens a window for the browser, out of sight at first, as the client keeps it.
    window::handle_t chromium_opens(engine::browser_id_t browser, bool popup = false) {
        const window::handle_t opened = windows.open_foreign_window(chromium_class);
        windows.adopt_window(0, opened);
        frame.browser_window_opened({browser, popup}, opened);
        return opened;
    }

    // pop_wnd posts its work, so the posted tasks must run before the new browser's id is read.
    engine::browser_id_t pop(const std::string& wnd_id) {
        tovik::ui::page_request_t request;
        request.wnd_id = wnd_id;
        request.url = "http://127.0.0.1/" + wnd_id + ".html";
        request.width = 400;
        request.height = 300;
        request.location = "center";
        frame.pop_wnd(request);
        run_posted_tasks();
        return engine.last_browser;
    }

    tovik::ui::main_frame_t frame;
};

// Each show state of the page window must reach the adopted window: minimize and hide hide it,
// while restore and show reveal it again.
TEST_F(AdoptedPages, ChromiumsWindowFillsThePageWindowAndIsHiddenWhileTheWindowIs) {
    const engine::browser_id_t browser = pop("shop");
    const window::handle_t page = frame.find_page_window("shop");
    const window::handle_t chromium = chromium_opens(browser);
    EXPECT_EQ(windows.adoption_host(chromium), page);
    EXPECT_EQ(windows.adopted_window(page), chromium);
    const window::rect_t rect = windows.window_rect(page);
    EXPECT_EQ(windows.adopted_size(chromium).width, rect.width());
    EXPECT_EQ(windows.adopted_size(chromium).height, rect.height());
    // Popped windows are shown at once: Chromium is told its window is seen.
    EXPECT_FALSE(windows.adopted_hidden(chromium));
    for (const auto& [how, hidden] :
         std::vector<std::pair<window::show_t, bool>>{{window::show_t::minimize, true},
                                                      {window::show_t::restore, false},
                                                      {window::show_t::hide, true},
                                                      {window::show_t::show, false}}) {
        windows.show(page, how);
        EXPECT_EQ(windows.adopted_hidden(chromium), hidden) << static_cast<int>(how);
    }
    // Chromium paints and sizes the page itself: nothing is painted or resized for it.
    EXPECT_EQ(engine.painting.count(browser), 0u);
    EXPECT_TRUE(engine.resizes.empty());
}

TEST_F(AdoptedPages, AWindowThatComesBeforeItsPageWindowIsTakenWhenTheBrowserAttaches) {
    // The window belongs to the browser that pop() creates next, so it arrives before any page
    // window exists and stays unhosted until that browser is attached.
    const window::handle_t early = chromium_opens(engine.last_browser + 1);
    EXPECT_EQ(windows.adoption_host(early), 0u);
    const engine::browser_id_t browser = pop("shop");
    ASSERT_EQ(browser, engine.last_browser);
    EXPECT_EQ(windows.adoption_host(early), frame.find_page_window("shop"));
}

TEST_F(AdoptedPages, OnlyTheDragStripsEventsComeToUsAndAClickThereReachesThePage) {
    const engine::browser_id_t browser = pop("main");
    const window::handle_t page = frame.find_page_window("main");
    chromium_opens(browser);
    // The input zone is a strip along the top of the page window; a press and a release inside it
    // must reach the engine as a pressed and a released mouse event.
    const window::rect_t zone = windows.input_zone(page);
    EXPECT_GT(zone.width(), 0);
    EXPECT_EQ(zone.top, 0);
    window::event_t press;
    press.kind = event_kind_t::button_down;
    press.button = window::mouse_button_t::left;
    press.point = {zone.left + 10, zone.top + 10};
    press.click_count = 1;
    windows.deliver(page, press);
    window::event_t release = press;
    release.kind = event_kind_t::button_up;
    windows.deliver(page, release);
    ASSERT_EQ(engine.mice.size(), 2u);
    EXPECT_EQ(engine.mice[0].second.type, engine::mouse_event_t::type_t::pressed);
    EXPECT_EQ(engine.mice[1].second.type, engine::mouse_event_t::type_t::released);
    // Keys are Chromium's own: none goes through us, and neither does the focus.
    window::event_t key;
    key.kind = event_kind_t::key_down;
    key.key_code = 'A';
    windows.deliver(page, key);
    EXPECT_TRUE(engine.keys.empty());
    EXPECT_TRUE(engine.focus.empty());
    // Switched off, the strip takes nothing from Chromium.
    frame.set_drag_zone("main", window::rect_t{});
    EXPECT_EQ(windows.input_zone(page).width(), 0);
}

// holds_key tells which combinations the page window intercepts. Of those, only the two unmodified
// ones, 0x74 and 0x7B, are passed on to the page's browser with their key code, and the rest are
// swallowed. Combinations that are not held are not delivered in this test.
TEST_F(AdoptedPages, ChromiumsCommandKeysAreHeldBackAndOnlyF5AndF12GoToTheClient) {
    const engine::browser_id_t browser = pop("main");
    const window::handle_t page = frame.find_page_window("main");
    struct case_t {
        std::uint32_t modifiers;
        std::uint32_t key_code;
        bool held;
        bool to_client;
    };
    const std::vector<case_t> cases{
        {window::mod_control, 'W', true, false},
        {window::mod_control, 'N', true, false},
        {window::mod_control, 'R', true, false},
        {window::mod_alt, 0x73, true, false},
        {window::mod_control | window::mod_shift, 'I', true, false},
        {0, 0x74, true, true},
        {0, 0x7B, true, true},
        {window::mod_control, 'C', false, false},
        {window::mod_control, 'V', false, false},
        {0, 'A', false, false},
        {0, 0x0D, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows.holds_key(page, c.modifiers, c.key_code), c.held)
            << c.modifiers << "+" << c.key_code;
        if (!c.held) {
            continue;
        }
        // Cleared for each case so the check sees only this delivery.
        engine.keys.clear();
        window::event_t key;
        key.kind = event_kind_t::key_down;
        key.key_code = c.key_code;
        key.modifiers = c.modifiers;
        windows.deliver(page, key);
        EXPECT_EQ(!engine.keys.empty(), c.to_client) << c.key_code;
        for (const auto& [to, sent] : engine.keys) {
            EXPECT_EQ(to, browser);
            EXPECT_EQ(sent.windows_key_code, static_cast<int>(c.key_code));
        }
    }
}

TEST_F(AdoptedPages, APopUpOpensInAWindowOfItsOwnThatClosesWithItsButtonOrItsPage) {
    // Runs twice: once the host window gets a close request, which must end the browser at once,
    // and once the engine destroys its own window.
    for (const bool page_closes_itself : {false, true}) {
        const engine::browser_id_t popup = engine.create_browser("http://127.0.0.1/ad.html", 1, 1);
        const window::handle_t chromium = chromium_opens(popup, true);
        const window::handle_t window = windows.adoption_host(chromium);
        ASSERT_NE(window, 0u);
        EXPECT_TRUE(windows.is_visible(window));
        EXPECT_TRUE(windows.style(window).caption);
        EXPECT_FALSE(windows.adopted_hidden(chromium));
        if (page_closes_itself) {
            windows.destroy_foreign_window(chromium);
        } else {
            window::event_t close;
            close.kind = event_kind_t::close_request;
            windows.deliver(window, close);
            EXPECT_EQ(engine.alive.count(popup), 0u);
        }
        // The host window is destroyed by posted work, so the tasks run before checking that it is
        // gone.
        run_posted_tasks();
        EXPECT_FALSE(windows.exists(window)) << page_closes_itself;
    }
}

TEST_F(AdoptedPages, ChromiumsOwnWindowsStayOutOfSight) {
    // Browser 0 is reported as no pop-up and no page window in this test has asked for it, so its
    // window gets no host.
    const window::handle_t keeper = chromium_opens(0);
    EXPECT_EQ(windows.adoption_host(keeper), 0u);
}

// Unlike a shown page, the transparent kind leaves the engine's window unhosted but sized to the
// page window and paints the browser itself. It still passes the page's hide and show on to the
// adopted window.
TEST_F(AdoptedPages, TheTransparentKindPaintsFromAWindowKeptOutOfSightAtItsSize) {
    tovik::ui::page_request_t request;
    request.wnd_id = "ball";
    request.url = "http://127.0.0.1/ball.html";
    request.osr = true;
    frame.pop_wnd(request);
    run_posted_tasks();
    const engine::browser_id_t browser = engine.last_browser;
    const window::handle_t page = frame.find_page_window("ball");
    const window::handle_t chromium = chromium_opens(browser);
    EXPECT_EQ(windows.adoption_host(chromium), 0u);
    const window::rect_t rect = windows.window_rect(page);
    EXPECT_EQ(windows.adopted_size(chromium).width, rect.width());
    EXPECT_EQ(engine.painting.count(browser), 1u);
    windows.show(page, window::show_t::hide);
    EXPECT_TRUE(windows.adopted_hidden(chromium));
    windows.show(page, window::show_t::show_normal);
    EXPECT_FALSE(windows.adopted_hidden(chromium));
}

}  // namespace
