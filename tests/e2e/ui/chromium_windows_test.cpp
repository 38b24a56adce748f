// What Chromium's own windows bring to the page windows on a display of the test's own: dialogs
// that work, Chromium's own commands that do nothing, pop-ups a person can see and close, hidden
// pages that render nothing, and a client that quits in order when Chromium dies.
#include <signal.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <thread>

#include "tests/e2e/support/client_on_display.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::eventually;

// Chromium's windows that show pages, wherever they are (not its toolkit's, named "chromium").
int chromium_windows(const e2e::client_on_display_t& client) {
    int count = 0;
    for (const e2e::listed_window_t& window : client.windows()) {
        count += window.class_hint.find("\"skivora_browser\"") != std::string::npos &&
                         window.class_hint.rfind("\"chromium\"", 0) != 0
                     ? 1
                     : 0;
    }
    return count;
}

class ChromiumWindows : public testing::Test {
protected:
    // The [web] settings besides the one that shows pages in Chromium's own windows.
    void start(const std::string& web_settings = "") {
        client = std::make_unique<e2e::client_on_display_t>(
            SKIVORA_PROGRAM, "[web]\nchromium_windows=on\n" + web_settings);
        ASSERT_TRUE(client->start()) << client->install.log("skivora");
        main = client->main_window();
        // The page has the keyboard, as after a person's click.
        client->xdotool(
            {"mousemove", "--window", std::to_string(main), "600", "500", "click", "1"});
        ASSERT_TRUE(client->reported("main", "down:600,500:1"));
    }

    void TearDown() override {
        if (HasFailure() && client && client->pid() > 0) {
            kill(client->pid(), SIGTERM);
            client->wait_exit(30s);
            std::cerr << "the client's logs:\n"
                      << client->install.log("skivora") << client->install.log("web");
        }
    }

    std::unique_ptr<e2e::client_on_display_t> client;
    std::uint32_t main = 0;
};

TEST_F(ChromiumWindows, AnAlertShowsInThePageAndThePageGoesOnOnceItIsClosed) {
    start();
    client->send("main", "setTimeout(() => { alert('hello'); report('after alert'); }, 0)");
    // The dialog is Chromium's own, drawn in the window; the page waits for it.
    std::this_thread::sleep_for(1s);
    client->save_screen("chromium_windows_alert.png");
    EXPECT_EQ(client->report_count("main", "after alert"), 0);
    client->xdotool({"key", "Return"});
    EXPECT_TRUE(client->reported("main", "after alert"));
    EXPECT_TRUE(client->viewable(main));
}

TEST_F(ChromiumWindows, ADropDownOpensInChromiumsOwnListAndTheMouseOrTheKeyboardChoosesFromIt) {
    start();
    // The page's own rules even ask for "appearance: none"; Chromium's list still opens, below
    // the box at y 100 to 130.
    ASSERT_TRUE(client->run(
        "main",
        "const style = document.createElement('style');"
        "style.textContent = 'select{position:absolute;left:700px;top:100px;width:160px;"
        "height:30px;appearance:none;box-sizing:border-box}';"
        "document.head.appendChild(style);"
        "const list = document.createElement('select');"
        "for (const name of ['alpha', 'beta', 'gamma']) list.add(new Option(name));"
        "list.addEventListener('change', () => report('chose:' + list.value));"
        "document.body.appendChild(list);"));
    const e2e::window_geometry_t page = client->display.geometry(main);
    client->xdotool({"mousemove", "--window", std::to_string(main), "780", "115", "click", "1"});
    // Chromium's list is a window of its own on the screen, under the box.
    e2e::listed_window_t shown;
    ASSERT_TRUE(eventually([&] {
        for (const e2e::listed_window_t& window : client->windows()) {
            if (window.x >= page.x + 690 && window.x <= page.x + 720 && window.y >= page.y + 125 &&
                window.y <= page.y + 140 && window.height >= 30 && window.height <= 200 &&
                client->viewable(window.id)) {
                shown = window;
                return true;
            }
        }
        return false;
    })) << client->display.run({"xwininfo", "-root", "-tree"}).output;
    client->save_screen("page_windows_dropdown_open.png");
    // Three rows: the middle one is "beta".
    client->xdotool({"mousemove", std::to_string(shown.x + shown.width / 2),
                     std::to_string(shown.y + shown.height / 2), "click", "1"});
    EXPECT_TRUE(client->reported("main", "chose:beta"));

    // The keyboard opens it again, moves down a row and chooses.
    client->xdotool({"key", "--delay", "100", "space", "Down", "Return"});
    EXPECT_TRUE(client->reported("main", "chose:gamma"));
}

TEST_F(ChromiumWindows, ChromiumsOwnCommandsLeaveThePagesAsTheyWere) {
    start();
    const int before = chromium_windows(*client);
    client->xdotool({"key", "--delay", "100", "ctrl+w", "ctrl+n", "ctrl+t", "ctrl+shift+n",
                     "ctrl+r", "F5", "ctrl+plus", "x"});
    EXPECT_TRUE(client->reported("main", "key:x"));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(client->run("main", "report('still here:' + document.visibilityState)"));
    EXPECT_TRUE(client->reported("main", "still here:visible"));
    EXPECT_EQ(chromium_windows(*client), before);
    EXPECT_EQ(client->report_count("main", "painted"), 1) << "the page was loaded again";
    EXPECT_TRUE(client->viewable(main));
}

TEST_F(ChromiumWindows, APopUpShowsInAWindowOfItsOwnAndClosesWithIt) {
    start("wnd_pop=on\n");
    client->add_page("ad", 0x30c060);
    client->send("main", "window.open('" + client->page_url("ad") + "')");
    std::uint32_t popup = 0;
    int width = 0;
    ASSERT_TRUE(eventually([&] {
        for (const e2e::listed_window_t& window : client->windows()) {
            if (window.class_hint.find("skivora_page") != std::string::npos && window.id != main &&
                client->viewable(window.id) &&
                client->colour_at(window.id, window.width / 2, window.height / 4) == 0x30c060) {
                popup = window.id;
                width = window.width;
            }
        }
        return popup != 0;
    })) << client->display.run({"xwininfo", "-root", "-tree"}).output;
    client->save_screen("chromium_windows_popup.png");
    // The page from the window's top edge: no tabs, no address bar of Chromium's own.
    EXPECT_EQ(client->colour_at(popup, width / 2, 4), 0x30c060u);
    // The window manager's close, as a person's click on its close button.
    client->xdotool({"windowactivate", "--sync", std::to_string(popup), "key", "alt+F4"});
    EXPECT_TRUE(eventually([&] { return !client->viewable(popup); }));
    EXPECT_TRUE(client->viewable(main));
}

TEST_F(ChromiumWindows, AHiddenPageRendersNothingAndResumesWhenShown) {
    start();
    ASSERT_TRUE(
        client->run("main",
                    "window.frames_drawn = 0;"
                    "const tick = () => { ++window.frames_drawn; requestAnimationFrame(tick); };"
                    "requestAnimationFrame(tick);"));
    ASSERT_TRUE(client->command("main", "hide_pop_wnd", R"({"wnd_id":"main"})"));
    ASSERT_TRUE(eventually([&] { return !client->viewable(main); }));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(client->run("main", "window.hidden_from = window.frames_drawn"));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(client->run(
        "main", "report('hidden frames:' + (window.frames_drawn - window.hidden_from))"));
    EXPECT_TRUE(client->reported("main", "hidden frames:0"));
    ASSERT_TRUE(client->command("main", "show_pop_wnd", R"({"wnd_id":"main"})"));
    ASSERT_TRUE(client->run("main", "window.shown_from = window.frames_drawn"));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(client->run("main",
                            "report('drawing:' + (window.frames_drawn > "
                            "window.shown_from + 10))"));
    EXPECT_TRUE(client->reported("main", "drawing:true"));
}

TEST_F(ChromiumWindows, WhenChromiumDiesTheClientQuitsInOrderAndSaysWhy) {
    start();
    const pid_t browser = e2e::browser_process(client->pid()).pid;
    ASSERT_GT(browser, 0);
    ASSERT_EQ(kill(browser, SIGKILL), 0);
    EXPECT_EQ(client->wait_exit(30s), 0);
    const std::string log = client->install.log("skivora");
    EXPECT_NE(log.find("the browser has ended"), std::string::npos) << log;
    EXPECT_NE(log.find("main process quit"), std::string::npos) << log;
}

}  // namespace
