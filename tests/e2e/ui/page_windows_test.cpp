// Page windows on a desktop of the test's own with real Chromium: where pop_wnd puts them, what
// they paint, input from xdotool reaching page script, dragging, the page operations, pushes
// between pages, closing, the lock screen and a second start.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/client_on_display.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::eventually;

// The windows the window manager stacks, from the bottom up.
std::vector<std::uint32_t> stacking(const e2e::client_on_display_t& client) {
    std::istringstream listed(
        client.display.run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).output);
    std::vector<std::uint32_t> windows;
    std::string word;
    while (listed >> word) {
        if (word.rfind("0x", 0) == 0) {
            windows.push_back(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
        }
    }
    return windows;
}

// The root window, whose pixels are what the screen shows.
std::uint32_t root_window(const e2e::client_on_display_t& client) {
    const std::string info = client.display.run({"xwininfo", "-root"}).output;
    const auto at = info.find("Window id: ");
    return at == std::string::npos
               ? 0
               : static_cast<std::uint32_t>(std::stoul(info.substr(at + 11), nullptr, 16));
}

class PageWindows : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(client.start()) << client.install.log("skivora")
                                    << client.display.run({"xwininfo", "-root", "-tree"}).output;
    }

    // What the pages reported and the client logged tell a failure's cause; the client's logs
    // are whole once it has ended.
    void TearDown() override {
        if (HasFailure() && client.pid() > 0) {
            kill(client.pid(), SIGTERM);
            client.wait_exit(30s);
            std::cerr << "what the pages reported:\n";
            for (const std::string& report : client.server.history("/seen/")) {
                std::cerr << report << "\n";
            }
            std::cerr << "the client's logs:\n"
                      << client.install.log("skivora") << client.install.log("web");
        }
    }

    // Opens a windowed page by pop_wnd from the main page and waits until it shows.
    std::uint32_t pop(const std::string& name, std::uint32_t colour, const std::string& extra) {
        client.add_page(name, colour);
        EXPECT_TRUE(client.command("main", "pop_wnd",
                                   R"({"wnd_id":")" + name + R"(","title":")" + name +
                                       R"(","url":")" + client.page_url(name) + "\"" + extra +
                                       "}"));
        std::uint32_t window = 0;
        EXPECT_TRUE(eventually([&] {
            window = client.window_named(name);
            return window != 0 && client.viewable(window) && client.reported(name, "painted", 0ms);
        })) << name;
        return window;
    }

    e2e::client_on_display_t client{SKIVORA_PROGRAM};
};

TEST_F(PageWindows, PopWndPlacesWindowsInTheWorkAreaAndTheyPaintTheirPage) {
    // The test display has no panel: the work area is the 1920 x 1080 screen.
    struct case_t {
        std::string location;
        int x;
        int y;
    };
    const case_t cases[] = {{"right_bottom", 1620, 880},
                            {"right_top", 1620, 0},
                            {"left_bottom", 0, 880},
                            {"left_top", 0, 0},
                            {"center", 810, 440}};
    std::uint32_t colour = 0x10e040;
    for (const auto& c : cases) {
        const std::string name = "at_" + c.location;
        colour += 0x000010;
        const std::uint32_t window =
            pop(name, colour, R"(,"location":")" + c.location + R"(","width":300,"height":200)");
        ASSERT_NE(window, 0u) << c.location;
        const e2e::window_geometry_t geometry = client.display.geometry(window);
        EXPECT_EQ(geometry.x, c.x) << c.location;
        EXPECT_EQ(geometry.y, c.y) << c.location;
        EXPECT_EQ(geometry.width, 300) << c.location;
        EXPECT_EQ(geometry.height, 200) << c.location;
        EXPECT_TRUE(eventually([&] { return client.colour_at(window, 150, 150) == colour; }))
            << c.location << " shows " << std::hex << client.colour_at(window, 150, 150);
        // A second pop_wnd of the name shows the same window again, no second one.
        EXPECT_TRUE(client.command("main", "pop_wnd", R"({"wnd_id":")" + name + "\"}"));
    }
    // Left in the test's folder to look at.
    client.save_screen("page_windows_placed.png");
    for (const auto& c : cases) {
        int named = 0;
        for (const auto& window : client.windows()) {
            named += window.name == "at_" + c.location ? 1 : 0;
        }
        EXPECT_EQ(named, 1) << c.location;
    }
}

TEST_F(PageWindows, ClicksAndTypedTextReachThePageAndEscapeClosesNothing) {
    const std::uint32_t main = client.main_window();
    const std::string id = std::to_string(main);
    client.xdotool({"mousemove", "--window", id, "600", "500", "click", "1"});
    EXPECT_TRUE(client.reported("main", "down:600,500:1"));
    client.xdotool({"click", "--repeat", "2", "--delay", "50", "1"});
    EXPECT_TRUE(client.reported("main", "down:600,500:2")) << "the second click of a double click";

    // Into the page's text field, then typed.
    client.xdotool({"mousemove", "--window", id, "300", "310", "click", "1"});
    client.xdotool({"type", "--delay", "30", "Hello 7"});
    EXPECT_TRUE(client.reported("main", "text:Hello 7"));

    client.xdotool({"key", "Escape"});
    EXPECT_TRUE(client.reported("main", "key:Escape"));
    EXPECT_TRUE(client.viewable(main));
    EXPECT_EQ(client.main_window(), main);
}

TEST_F(PageWindows, ADropDownOpensInThePageAndTheMouseOrTheKeyboardChoosesFromIt) {
    // The page's own rules even ask for "appearance: none"; the list must still show. Rows of
    // 30 pixels under a box at y 100 to 130: "beta" is drawn from y 160 to 190.
    ASSERT_TRUE(
        client.run("main",
                   "const style = document.createElement('style');"
                   "style.textContent = 'select{position:absolute;left:700px;top:100px;width:160px;"
                   "height:30px;appearance:none;box-sizing:border-box}"
                   "::picker(select){margin:0;padding:0;border:0}"
                   "option{height:30px;padding:0 8px;margin:0;background:#ffffff;color:#000000}"
                   "option:hover{background:#f00000}';"
                   "document.head.appendChild(style);"
                   "const list = document.createElement('select');"
                   "for (const name of ['alpha', 'beta', 'gamma']) list.add(new Option(name));"
                   "list.addEventListener('change', () => report('chose:' + list.value));"
                   "document.body.appendChild(list);"));
    const std::uint32_t main = client.main_window();
    const std::string id = std::to_string(main);
    client.xdotool({"mousemove", "--window", id, "780", "115", "click", "1"});
    client.xdotool({"mousemove", "--window", id, "780", "175"});
    // The hovered row turns red once the open list is on the screen.
    EXPECT_TRUE(eventually([&] { return client.colour_at(main, 840, 175) == 0xf00000; }))
        << std::hex << client.colour_at(main, 840, 175);
    client.save_screen("page_windows_dropdown_open.png");
    client.xdotool({"click", "1"});
    EXPECT_TRUE(client.reported("main", "chose:beta"));

    // The keyboard opens it again, moves down a row and chooses.
    client.xdotool({"key", "--delay", "100", "space", "Down", "Return"});
    EXPECT_TRUE(client.reported("main", "chose:gamma"));
}

TEST_F(PageWindows, TheDragStripMovesTheMainWindowAndBelowItNothingMoves) {
    const std::uint32_t main = client.main_window();
    const e2e::window_geometry_t before = client.display.geometry(main);
    const auto drag = [&](int x, int y) {
        client.xdotool({"mousemove", std::to_string(before.x + x), std::to_string(before.y + y)});
        client.xdotool({"mousedown", "1"});
        for (int step = 1; step <= 10; ++step) {
            client.xdotool({"mousemove_relative", "--", "12", "6"});
        }
        client.xdotool({"mouseup", "1"});
    };
    // Below the 80-pixel strip the page gets the drag and the window stays.
    drag(600, 300);
    EXPECT_TRUE(client.reported("main", "down:600,300:1"));
    EXPECT_EQ(client.display.geometry(main).x, before.x);
    EXPECT_EQ(client.display.geometry(main).y, before.y);

    drag(600, 40);
    EXPECT_TRUE(eventually([&] {
        const auto after = client.display.geometry(main);
        // The window manager follows the pointer from when it takes the drag over, which may
        // be a step or two after the press.
        return after.x > before.x && after.x <= before.x + 120 && after.y > before.y &&
               after.y <= before.y + 60;
    })) << client.display.geometry(main).x
        << "," << client.display.geometry(main).y;
}

TEST_F(PageWindows, UIIntShowsHidesMovesCreatesAndClosesWindows) {
    const std::uint32_t window = pop(
        "ops", 0xc04020, R"(,"location":"left_top","width":400,"height":300,"is_resizing":true)");
    ASSERT_NE(window, 0u);
    const auto ui_int = [&](const std::string& page, const std::string& json) {
        return client.run(page, "UIInt('" + json + "')");
    };
    ASSERT_TRUE(ui_int("ops", R"({"op":"hide"})"));
    EXPECT_TRUE(eventually([&] { return !client.viewable(window); }));
    ASSERT_TRUE(ui_int("ops", R"({"op":"show"})"));
    EXPECT_TRUE(eventually([&] { return client.viewable(window); }));

    ASSERT_TRUE(ui_int("ops", R"({"op":"set_rect","param":{"x":500,"y":100,"w":640,"h":360}})"));
    EXPECT_TRUE(eventually([&] {
        const auto geometry = client.display.geometry(window);
        return geometry.x == 500 && geometry.y == 100 && geometry.width == 640 &&
               geometry.height == 360;
    }));
    // A page that may be resized follows its window's new size, and the window shows it at
    // that size: the corner beyond the old 400 x 300 has the page's colour.
    EXPECT_TRUE(eventually([&] {
        return client.run("ops", "report('size:' + innerWidth + 'x' + innerHeight)") &&
               client.reported("ops", "size:640x360", 200ms);
    }));
    EXPECT_TRUE(eventually([&] { return client.colour_at(window, 620, 340) == 0xc04020u; }))
        << "shows " << std::hex << client.colour_at(window, 620, 340);
    client.display.save_png(window, "page_windows_set_rect.png");

    client.add_page("made", 0x6040e0);
    ASSERT_TRUE(ui_int(
        "ops", R"({"op":"browser_create","param":{"x":1000,"y":600,"w":320,"h":240,"url":")" +
                   client.page_url("made") + R"(","name":"made"}})"));
    EXPECT_TRUE(client.reported("made", "painted"));
    std::uint32_t made = 0;
    ASSERT_TRUE(eventually([&] {
        made = 0;
        for (const auto& listed : client.windows()) {
            if (listed.x == 1000 && listed.y == 600 && listed.width == 320 &&
                listed.height == 240 && client.viewable(listed.id) &&
                client.colour_at(listed.id, 160, 120) == 0x6040e0u) {
                made = listed.id;
            }
        }
        return made != 0;
    })) << client.display.run({"xwininfo", "-root", "-tree"}).output;
    EXPECT_EQ(client.display.geometry(made).depth, 32) << "an off-screen page window is ARGB";
    client.save_screen("page_windows_ui_int.png");

    // The page goes with its window: nothing waits for it to say it ran the call.
    client.send("made", R"(UIInt('{"op":"browser_close"}'))");
    EXPECT_TRUE(eventually([&] { return client.display.geometry(made).map_state.empty(); }))
        << "the window is destroyed";
}

TEST_F(PageWindows, APageSeesItsWindowLoseAndTakeBackTheFocus) {
    const std::uint32_t main = client.main_window();
    ASSERT_TRUE(eventually([&] { return client.active_window() == std::to_string(main); }));
    ASSERT_TRUE(
        client.run("main",
                   "addEventListener('blur', () => report('blur:' + document.hasFocus()));"
                   "addEventListener('focus', () => report('focus:' + document.hasFocus()))"));
    // Another page window comes to the front: the main page loses the focus.
    ASSERT_NE(pop("other", 0x808080, R"(,"width":300,"height":200)"), 0u);
    EXPECT_TRUE(client.reported("main", "blur:false"));
    ASSERT_TRUE(client.run("main", "report('has focus:' + document.hasFocus())"));
    EXPECT_TRUE(client.reported("main", "has focus:false"));

    // Chromium's own focus events may have told the main page "focus:true" already.
    const int focused_before = client.report_count("main", "focus:true");
    client.xdotool({"windowactivate", std::to_string(main)});
    EXPECT_TRUE(
        eventually([&] { return client.report_count("main", "focus:true") > focused_before; }));
    ASSERT_TRUE(client.run("other", "report('has focus:' + document.hasFocus())"));
    EXPECT_TRUE(client.reported("other", "has focus:false"));

    // A document loaded while its window has no focus knows it from its start. The reloaded
    // page runs the last script again, so it reloads only once.
    ASSERT_TRUE(client.run("other",
                           "if (!sessionStorage.reloaded) {"
                           "  sessionStorage.reloaded = 1; location.reload(); }"));
    EXPECT_TRUE(eventually([&] {
        return client.run("other", "report('after reload:' + document.hasFocus())") &&
               client.reported("other", "after reload:false", 200ms);
    }));
}

TEST_F(PageWindows, APageThatCannotBeLoadedShowsTheBuiltInNotFoundPage) {
    // Nothing listens on the discard port: the load fails at once.
    ASSERT_TRUE(client.command(
        "main", "pop_wnd",
        R"({"wnd_id":"broken","title":"broken","url":"http://127.0.0.1:9/gone.html","width":400,"height":300})"));
    std::uint32_t window = 0;
    ASSERT_TRUE(eventually([&] {
        window = client.window_named("broken");
        return window != 0 && client.viewable(window);
    }));
    // Grey, with the text "404 not found ~~~" in its middle.
    EXPECT_TRUE(eventually([&] { return client.colour_at(window, 20, 280) == 0x808080u; }))
        << std::hex << client.colour_at(window, 20, 280);
    client.display.save_png(window, "page_windows_not_found.png");
}

TEST_F(PageWindows, ToBrowserCarriesTextFromOnePageToAnother) {
    ASSERT_NE(pop("other", 0x808000, R"(,"width":300,"height":200)"), 0u);
    ASSERT_TRUE(
        client.command("main", "to_browser", R"({"wnd_id":"other","content":"from main"})"));
    EXPECT_TRUE(client.reported("other", "to_browser:from main"));
    ASSERT_TRUE(client.command("other", "to_browser", R"({"wnd_id":"main","content":"back"})"));
    EXPECT_TRUE(client.reported("main", "to_browser:back"));
}

TEST_F(PageWindows, ALockedWindowComesBackInFrontUntilUnlocked) {
    const std::uint32_t locked = pop("locked", 0x303030, R"(,"width":500,"height":400)");
    ASSERT_NE(locked, 0u);
    ASSERT_TRUE(client.command("main", "lock_screen", R"({"wnd_id":"locked"})"));
    ASSERT_TRUE(eventually([&] { return client.active_window() == std::to_string(locked); }));

    // Another window is activated; the lock takes the front back within a fraction of a second.
    const std::uint32_t main = client.main_window();
    client.xdotool({"windowactivate", std::to_string(main)});
    EXPECT_TRUE(eventually([&] { return client.active_window() == std::to_string(locked); }, 1s))
        << "active: " << client.active_window();

    ASSERT_TRUE(client.command("main", "unlock_screen", R"({"wnd_id":"locked"})"));
    EXPECT_TRUE(eventually([&] { return !client.viewable(locked); }));
    client.xdotool({"windowactivate", std::to_string(main)});
    EXPECT_TRUE(eventually([&] { return client.active_window() == std::to_string(main); }));
}

TEST_F(PageWindows, ASecondStartShowsTheFirstClientsMainWindowAndEnds) {
    const std::uint32_t main = client.main_window();
    ASSERT_TRUE(client.command("main", "hide_pop_wnd", R"({"wnd_id":"main"})"));
    ASSERT_TRUE(eventually([&] { return !client.viewable(main); }));
    const pid_t second = client.install.start({"--update", "--update"});
    EXPECT_EQ(e2e::client_install_t::wait_exit(second, 30s), 0);
    EXPECT_TRUE(eventually([&] { return client.viewable(main); }));
    EXPECT_TRUE(client.install.wait_for_log("skivora", "[warning] main process already exist"));
    EXPECT_EQ(client.wait_exit(0s), -1) << "the first client runs on";
}

TEST_F(PageWindows, AHiddenPageIsToldSoAndShowsItsCurrentStateWhenShownAgain) {
    const std::uint32_t main = client.main_window();
    ASSERT_TRUE(client.run("main",
                           "document.addEventListener('visibilitychange', () => "
                           "report('visibility:' + document.visibilityState))"));
    ASSERT_TRUE(client.command("main", "hide_pop_wnd", R"({"wnd_id":"main"})"));
    ASSERT_TRUE(eventually([&] { return !client.viewable(main); }));
    EXPECT_TRUE(client.reported("main", "visibility:hidden"));

    // Changed while nobody sees it, shown at once as it is now.
    ASSERT_TRUE(client.run("main",
                           "document.documentElement.style.background = "
                           "document.body.style.background = '#e0a020'"));
    ASSERT_TRUE(client.command("main", "show_pop_wnd", R"({"wnd_id":"main"})"));
    EXPECT_TRUE(client.reported("main", "visibility:visible"));
    EXPECT_TRUE(eventually([&] {
        return client.viewable(main) && client.colour_at(main, 565, 700) == 0xe0a020u;
    })) << std::hex
        << client.colour_at(main, 565, 700);
}

// Closing "index" or the windowed "main" quits the client in order.
TEST(PageWindowsQuit, ClosingIndexOrMainQuitsTheClient) {
    for (const std::string closed : {"index", "main"}) {
        e2e::client_on_display_t client{SKIVORA_PROGRAM};
        ASSERT_TRUE(client.start()) << closed << client.install.log("skivora");
        // The page goes with the client: nothing waits for it to say it ran the call.
        client.send("main",
                    "ExcuteCpp('close_pop_wnd', JSON.stringify({wnd_id: '" + closed + "'}), '')");
        EXPECT_EQ(client.wait_exit(30s), 0) << closed;
        const std::string log = client.install.log("skivora");
        EXPECT_NE(log.find("[info] main process quit"), std::string::npos) << closed << log;
    }
}

// With [web] debug "on", F12 opens the developer tools in a window in front of the main window,
// which itself stays topmost.
TEST(PageWindowsDevTools, F12OpensTheDeveloperToolsInFrontOfThePage) {
    e2e::client_on_display_t client{SKIVORA_PROGRAM, "[web]\ndebug=on\n"};
    ASSERT_TRUE(client.start()) << client.install.log("skivora");
    const std::uint32_t main = client.main_window();
    client.xdotool({"mousemove", "--window", std::to_string(main), "600", "500", "click", "1"});
    ASSERT_TRUE(client.reported("main", "down:600,500:1"));
    client.xdotool({"key", "F12"});
    std::uint32_t tools = 0;
    ASSERT_TRUE(eventually([&] {
        tools = client.window_named("DevTools");
        return tools != 0 && client.viewable(tools);
    })) << client.display.run({"xwininfo", "-root", "-tree"}).output;
    EXPECT_TRUE(eventually([&] {
        const auto stacked = stacking(client);
        const auto at = [&](std::uint32_t window) {
            return std::find(stacked.begin(), stacked.end(), window) - stacked.begin();
        };
        return at(tools) < static_cast<long>(stacked.size()) && at(main) < at(tools);
    })) << "stacked from the bottom: "
        << client.display.run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).output;
    EXPECT_TRUE(eventually([&] { return client.active_window() == std::to_string(tools); }))
        << "active: " << client.active_window();
    // The developer tools draw themselves; left in the test's folder to look at.
    eventually([&] { return client.colour_at(tools, 512, 700) != 0; }, std::chrono::seconds(5));
    client.save_screen("page_windows_devtools.png");
}

// When its display goes away the client quits in order: it logs why, ends Chromium and removes
// Chromium's profile, instead of hanging or being ended by Xlib with the profile left behind.
TEST(PageWindowsDisplay, TheClientQuitsInOrderWhenItsDisplayGoesAway) {
    e2e::client_on_display_t client{SKIVORA_PROGRAM};
    ASSERT_TRUE(client.start()) << client.install.log("skivora");
    const std::filesystem::path profile = e2e::browser_process(client.pid()).profile;
    ASSERT_FALSE(profile.empty());
    ASSERT_TRUE(std::filesystem::exists(profile));

    client.display.kill_server();
    EXPECT_EQ(client.wait_exit(30s), 0);
    EXPECT_NE(client.install.log("skivora").find("[error] the X display"), std::string::npos)
        << client.install.log("skivora");
    EXPECT_FALSE(std::filesystem::exists(profile)) << profile;
}

// The drag strip is where a page keeps its title bar and the buttons in it: a click there (no
// drag) still reaches the page, and a drag that starts there moves the window.
TEST_F(PageWindows, AClickInTheDragStripReachesThePage) {
    const std::uint32_t main = client.main_window();
    const e2e::window_geometry_t before = client.display.geometry(main);
    ASSERT_TRUE(client.run("main",
                           "addEventListener('click', e => report('click:' + "
                           "e.clientX + ',' + e.clientY))"));
    client.xdotool({"mousemove", "--window", std::to_string(main), "600", "40", "click", "1"});
    EXPECT_TRUE(client.reported("main", "click:600,40"));
    EXPECT_EQ(client.display.geometry(main).x, before.x);
    EXPECT_EQ(client.display.geometry(main).y, before.y);
}

// A windowed page's corners are rounded off: the screen shows what lies behind the corner
// pixel, and the page a few pixels along.
TEST_F(PageWindows, WindowedPagesHaveRoundedCorners) {
    const std::uint32_t colour = 0x20c0a0;
    const std::uint32_t window =
        pop("rounded", colour, R"(,"location":"left_top","width":300,"height":200)");
    ASSERT_NE(window, 0u);
    const std::uint32_t root = root_window(client);
    ASSERT_NE(root, 0u);
    const auto screen_at = [&](int x, int y) {
        return client.display.capture(root).at(x, y) & 0xffffffu;
    };
    const e2e::window_geometry_t at = client.display.geometry(window);
    EXPECT_TRUE(eventually([&] { return screen_at(at.x + 150, at.y + 100) == colour; }));
    for (const auto& [x, y] : {std::pair{0, 0}, {299, 0}, {0, 199}, {299, 199}}) {
        EXPECT_NE(screen_at(at.x + x, at.y + y), colour) << x << "," << y;
    }
    EXPECT_EQ(screen_at(at.x + 5, at.y), colour);
    EXPECT_EQ(screen_at(at.x, at.y + 5), colour);
}

// A pointer moved with a button held is a drag to the page: its moves say which button is down,
// so sliders and the page's own drag handles follow the pointer.
TEST_F(PageWindows, MovesWithTheButtonHeldReachThePageAsADrag) {
    const std::uint32_t main = client.main_window();
    ASSERT_TRUE(client.run("main",
                           "addEventListener('mousemove', e => { if (e.buttons) "
                           "report('held:' + e.buttons + ':' + e.clientX + ',' + "
                           "e.clientY); })"));
    const e2e::window_geometry_t at = client.display.geometry(main);
    client.xdotool({"mousemove", std::to_string(at.x + 600), std::to_string(at.y + 500)});
    client.xdotool({"mousedown", "1"});
    client.xdotool({"mousemove", std::to_string(at.x + 650), std::to_string(at.y + 520)});
    EXPECT_TRUE(client.reported("main", "held:1:650,520"));
    client.xdotool({"mouseup", "1"});
}

// The frame and the windowed pages carry the client's icon for the taskbar and the switcher.
TEST_F(PageWindows, TheFrameAndWindowedPagesCarryTheClientsIcon) {
    std::uint32_t frame = 0;
    for (const auto& window : client.windows()) {
        frame = window.name == "@12221#skivora" ? window.id : frame;
    }
    ASSERT_NE(frame, 0u);
    for (const std::uint32_t window : {frame, client.main_window()}) {
        const std::string icon =
            client.display.run({"xprop", "-id", std::to_string(window), "_NET_WM_ICON"}).output;
        EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon;
    }
}

// Alt+F4 and Return close no page window, and a right click in the drag strip moves nothing:
// the page has the keys and the click.
TEST_F(PageWindows, AltF4ReturnAndRightClicksLeaveThePageWindowWhereItIs) {
    const std::uint32_t main = client.main_window();
    const std::string id = std::to_string(main);
    const e2e::window_geometry_t before = client.display.geometry(main);
    client.xdotool({"mousemove", "--window", id, "600", "40", "click", "3"});
    EXPECT_TRUE(client.reported("main", "down:600,40:1"));
    client.xdotool({"mousemove_relative", "--", "40", "20"});
    // Typed as a person types them: the window manager takes Alt+F4 and asks the window to
    // close.
    client.xdotool({"key", "Return", "alt+F4"});
    EXPECT_TRUE(client.reported("main", "key:Enter"));
    ASSERT_TRUE(client.run("main", "report('still here')"));
    EXPECT_TRUE(client.reported("main", "still here"));
    EXPECT_TRUE(client.viewable(main));
    EXPECT_EQ(client.main_window(), main);
    EXPECT_EQ(client.display.geometry(main).x, before.x);
    EXPECT_EQ(client.display.geometry(main).y, before.y);
    EXPECT_EQ(client.wait_exit(0s), -1) << "the client runs on";
}

// Keys Chromium would take as its own commands, closing the page or going back in its history,
// leave the page where it is; the keys around them still reach it.
TEST_F(PageWindows, ChromiumsOwnShortcutsNeitherCloseThePageNorTakeItElsewhere) {
    const std::uint32_t main = client.main_window();
    client.xdotool({"mousemove", "--window", std::to_string(main), "600", "500", "click", "1"});
    ASSERT_TRUE(client.reported("main", "down:600,500:1"));
    // Sent to the window itself, past the window manager's own Alt+F4.
    client.xdotool({"key", "--window", std::to_string(main), "ctrl+w", "ctrl+shift+w", "alt+Left",
                    "ctrl+n", "alt+F4", "x"});
    EXPECT_TRUE(client.reported("main", "key:x"));
    EXPECT_TRUE(client.reported("main", "key:Control"));
    ASSERT_TRUE(client.run("main", "report('still here:' + document.visibilityState)"));
    EXPECT_TRUE(client.reported("main", "still here:visible"));
    EXPECT_EQ(client.report_count("main", "visibility:hidden"), 0);
}

// A digit key names itself to the page's key handlers, as letters do.
TEST_F(PageWindows, DigitAndSymbolKeysNameThemselvesToThePage) {
    const std::uint32_t main = client.main_window();
    client.xdotool({"mousemove", "--window", std::to_string(main), "600", "500", "click", "1"});
    ASSERT_TRUE(client.reported("main", "down:600,500:1"));
    client.xdotool({"key", "7"});
    EXPECT_TRUE(client.reported("main", "key:7"));
    // With Shift, and keys of their own: the layout's symbol.
    client.xdotool({"key", "shift+1", "slash", "shift+slash"});
    EXPECT_TRUE(client.reported("main", "key:!"));
    EXPECT_TRUE(client.reported("main", "key:/"));
    EXPECT_TRUE(client.reported("main", "key:?"));
}

}  // namespace
