// The running client's ways back from the player on a desktop of the test's own: the hover
// ball over the stand-in player, Ctrl+\ and the boss key, the keyboard lock that follows the
// player, and varnel_window without a player.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "tests/e2e/shell/status_notifier_watcher.hpp"
#include "tests/e2e/support/client_install.hpp"
#include "tests/e2e/support/test_display.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::eventually;

// The main page opens the hover ball and answers varnel_window's callback into the web log;
// the ball's page logs every event the client pushes to it.
constexpr const char* index_page =
    "<!doctype html><script>"
    "function to_browser(text) {}"
    "function varnel_answer(text) {"
    "  window.ExcuteCpp('write_log', 'varnel_window ' + text + ' after ' +"
    "    (Date.now() - window.asked) + ' ms', '');"
    "}"
    "window.ExcuteCpp('pop_wnd', JSON.stringify({wnd_id: 'hoverball', osr: true,"
    "  url: location.origin + '/html/hoverBall.html'}), '');"
    "window.ExcuteCpp('show_pop_wnd', JSON.stringify({wnd_id: 'main'}), '');"
    "if (location.search !== '?quiet') {"
    "  window.asked = Date.now();"
    "  window.ExcuteCpp('varnel_window', JSON.stringify({type: 'show'}), 'varnel_answer');"
    "}"
    "</script>";
constexpr const char* ball_page =
    "<!doctype html><html><body style='margin:0;background:transparent'>"
    "<div style='position:absolute;left:40px;top:40px;width:80px;height:80px;"
    "border-radius:50%;background:rgb(58,160,255)'></div><script>"
    "function to_browser(text) { window.ExcuteCpp('write_log', 'ball ' + text, ''); }"
    "</script></body></html>";

class ShellDesktop : public ::testing::Test {
protected:
    explicit ShellDesktop(bool tray = false)
        : display(e2e::test_display_options_t{true, tray}), install(SKIVORA_PROGRAM) {
        install.dir.write("html/index.html", index_page);
        install.dir.write("html/hoverBall.html", ball_page);
    }

    ~ShellDesktop() override {
        if (player_ > 0) {
            e2e::test_display_t::stop(player_);
        }
        if (client_ > 0) {
            e2e::test_display_t::stop(client_);
        }
    }

    void start_client(const std::string& config = "", const std::string& session_bus = "") {
        install.dir.write("config/config.ini", "[log]\nlevel=1\n" + config);
        std::vector<std::string> argv{(install.dir.path() / "skivora").string(), "--update",
                                      "--update"};
        if (!session_bus.empty()) {
            argv.insert(argv.begin(), {"env", "DBUS_SESSION_BUS_ADDRESS=" + session_bus});
        }
        client_ = display.spawn(argv);
        ASSERT_GT(client_, 0);
        ASSERT_TRUE(install.wait_for_log("skivora", "hoverBall.html", 90s))
            << install.log("skivora") << install.log("web");
    }

    void start_player(const std::string& mode) {
        player_ = display.spawn({STANDIN_PLAYER, "--window", mode, "--width", "800", "--height",
                                 "600", "--log", (install.dir.path() / "player.log").string()});
        ASSERT_GT(player_, 0);
        ASSERT_TRUE(eventually([&] { return (player_window = find("SDL_app")) != 0; }, 30s));
    }

    // The client's exit status once it ended within the time, or -1.
    int wait_client_exit() {
        const int status = e2e::client_install_t::wait_exit(client_, 60s);
        client_ = 0;
        return status;
    }

    std::string wm_state(std::uint32_t window) const {
        return display.run({"xprop", "-id", std::to_string(window), "WM_STATE"}).output;
    }

    // Clicks a point from another program, count times.
    void click(int x, int y, int button, int count = 1) const {
        display.run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
        display.run({"xdotool", "click", "--repeat", std::to_string(count), "--delay", "80",
                     std::to_string(button)});
    }

    // The first window of the instance name, 0 when none.
    std::uint32_t find_instance(const std::string& instance) const {
        const auto found = display.run({"xdotool", "search", "--classname", instance});
        return found.exit_code == 0 ? static_cast<std::uint32_t>(std::stoul(found.output)) : 0;
    }

    void stop_player() {
        e2e::test_display_t::stop(player_);
        player_ = 0;
    }

    // The first window of the class, 0 when none.
    std::uint32_t find(const std::string& class_name) const {
        const auto found =
            display.run({"xdotool", "search", "--onlyvisible", "--class", class_name});
        return found.exit_code == 0 ? static_cast<std::uint32_t>(std::stoul(found.output)) : 0;
    }

    std::string map_state(std::uint32_t window) const { return display.geometry(window).map_state; }

    // The hover ball's window: the client's one page window with an alpha channel.
    std::uint32_t find_ball() const {
        const auto found = display.run({"xdotool", "search", "--class", "OSRWindow"});
        std::istringstream ids(found.output);
        for (std::string id; std::getline(ids, id);) {
            const auto window = static_cast<std::uint32_t>(std::stoul(id));
            if (display.geometry(window).depth == 32) {
                return window;
            }
        }
        return 0;
    }

    // Waits until the ball's page has had one more of the pushes it had before.
    bool pushed_again(const char* push, int before) const {
        return eventually([&] { return count("web", push) > before; }, 30s);
    }

    // Waits for passes more of the ball watcher's debug lines that hold judged.
    bool watcher_passes(const std::string& judged, int passes) const {
        const int before = count("skivora", judged);
        return eventually([&] { return count("skivora", judged) >= before + passes; }, 30s);
    }

    void keys(const std::string& combination) const {
        display.run({"xdotool", "key", "--clearmodifiers", combination});
    }

    // Counts the lines of a channel's log holding text.
    int count(const std::string& channel, const std::string& text) const {
        const std::string log = install.log(channel);
        int found = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++found;
        }
        return found;
    }

    void save_screen(const std::string& name) const {
        const auto info = display.run({"xwininfo", "-root"});
        std::smatch id;
        if (std::regex_search(info.output, id, std::regex("Window id: (0x[0-9a-f]+)"))) {
            display.save_png(static_cast<std::uint32_t>(std::stoul(id[1], nullptr, 16)),
                             ::testing::TempDir() + name);
        }
    }

    pid_t client() const { return client_; }

    e2e::test_display_t display;
    e2e::client_install_t install;
    std::uint32_t player_window = 0;

private:
    pid_t client_ = 0;
    pid_t player_ = 0;
};

constexpr const char* ball_shown =
    R"(ball {"code":0,"data":{"ips":{"show_flg":true},"type":"ballshow"},"msg":""})";
constexpr const char* ball_hidden =
    R"(ball {"code":0,"data":{"ips":{"show_flg":false},"type":"ballshow"},"msg":""})";
// The watcher's debug line for a player minimised behind another window, and for one shown.
constexpr const char* judged_minimised_behind = "iconic:1, visible: 1, foreground: 0";
constexpr const char* judged_shown = "iconic:0, visible: 1";

TEST_F(ShellDesktop, VarnelWindowWithoutAPlayerAnswersMinusOneAfterItsThreeLooks) {
    start_client();
    ASSERT_TRUE(install.wait_for_log("web", "varnel_window "));
    const std::string log = install.log("web");
    std::smatch answer;
    ASSERT_TRUE(std::regex_search(
        log, answer,
        std::regex(R"(varnel_window \{"code":-1,"data":"","msg":"CMainFrame::varnel_windownot )"
                   R"(find varnel window"\} after (\d+) ms)")))
        << log;
    EXPECT_GE(std::stoi(answer[1]), 1500);
}

TEST_F(ShellDesktop,
       TheBallComesOverABorderlessPlayerInFrontStaysWhileItIsMinimisedGoesWhileHidden) {
    start_client();
    start_player("borderless");
    display.run({"xdotool", "windowactivate", std::to_string(player_window)});
    ASSERT_TRUE(install.wait_for_log("web", ball_shown, 30s));
    save_screen("ball_over_player.png");
    std::uint32_t ball = 0;
    ASSERT_TRUE(eventually([&] { return (ball = find_ball()) != 0; }, 30s));
    EXPECT_EQ(map_state(ball), "IsViewable");

    // Minimised behind the main page, the player still counts as visible: the ball is the way
    // back to it.
    display.run({"xdotool", "windowminimize", "--sync", std::to_string(player_window)});
    ASSERT_TRUE(watcher_passes(judged_minimised_behind, 3)) << install.log("skivora");
    EXPECT_EQ(map_state(ball), "IsViewable");
    save_screen("ball_over_minimised_player.png");

    // Back in front, then hidden (an iconic window is withdrawn from its shown state here).
    display.run({"xdotool", "windowactivate", "--sync", std::to_string(player_window)});
    ASSERT_TRUE(eventually([&] { return map_state(player_window) == "IsViewable"; }, 20s));
    display.run({"xdotool", "windowunmap", "--sync", std::to_string(player_window)});
    EXPECT_TRUE(install.wait_for_log("web", ball_hidden, 30s));
    EXPECT_TRUE(eventually([&] { return map_state(ball) != "IsViewable"; }, 20s));
}

TEST_F(ShellDesktop, FrameEventsFromAnotherProgramTurnTheBallAndPutThePlayerAside) {
    start_client();
    start_player("borderless");
    display.run({"xdotool", "windowactivate", std::to_string(player_window)});
    ASSERT_TRUE(install.wait_for_log("web", ball_shown, 30s));
    // Another program finds the frame by its window text and posts it the events.
    const auto post = [&](const std::string& event, const std::string& argument) {
        return display.run({POST_MESSAGE_HELPER, "@12221#skivora", "2025", event, argument})
            .exit_code;
    };
    // Each switch of the ball reaches its page as one more "ballshow".
    int hidden = count("web", ball_hidden);
    ASSERT_EQ(post("4", "0"), 0);  // ball off
    EXPECT_TRUE(pushed_again(ball_hidden, hidden));
    int shown = count("web", ball_shown);
    ASSERT_EQ(post("3", "0"), 0);  // ball on
    EXPECT_TRUE(pushed_again(ball_shown, shown));

    // The Windows key with a player: its argument switches the ball.
    hidden = count("web", ball_hidden);
    ASSERT_EQ(post("5", "0"), 0);
    EXPECT_TRUE(pushed_again(ball_hidden, hidden));
    EXPECT_TRUE(install.wait_for_log("skivora", "press win key to show ball windows 1:0", 30s));
    EXPECT_TRUE(install.wait_for_log("skivora", "press win key to show ball windows 2:0", 30s));
    shown = count("web", ball_shown);
    ASSERT_EQ(post("5", "1"), 0);
    EXPECT_TRUE(pushed_again(ball_shown, shown));
    EXPECT_TRUE(install.wait_for_log("skivora", "press win key to show ball windows 1:1", 30s));

    // The player put aside: minimised, the main page in front, and the ball over it all.
    ASSERT_EQ(post("7", "0"), 0);
    EXPECT_TRUE(eventually(
        [&] { return wm_state(player_window).find("Iconic") != std::string::npos; }, 20s));
    EXPECT_TRUE(install.wait_for_log("skivora", "press hot key to minimize varnel 1:0", 30s));
    ASSERT_TRUE(watcher_passes(judged_minimised_behind, 3)) << install.log("skivora");
    std::uint32_t ball = 0;
    ASSERT_TRUE(eventually([&] { return (ball = find_ball()) != 0; }, 30s));
    EXPECT_EQ(map_state(ball), "IsViewable");
    // It did minimise: the argument, meant for a player that would not, changed nothing.
    EXPECT_EQ(count("skivora", "press hot key to minimize varnel 2:"), 0);
    save_screen("ball_after_minimise_event.png");

    // Everything back: the player restored and in front.
    ASSERT_EQ(post("6", "1"), 0);
    EXPECT_TRUE(eventually([&] { return map_state(player_window) == "IsViewable"; }, 20s));
    EXPECT_TRUE(install.wait_for_log("skivora", "press hot key to show all windows 1:1", 30s));
    EXPECT_TRUE(eventually(
        [&] {
            return display.run({"xdotool", "getactivewindow"}).output ==
                   std::to_string(player_window) + "\n";
        },
        20s));
    // A borderless player seen in front counts as full screen, which keeps the ball off now.
    EXPECT_TRUE(watcher_passes(judged_shown, 3));
    EXPECT_TRUE(eventually([&] { return map_state(ball) != "IsViewable"; }, 20s));
}

TEST_F(ShellDesktop, CtrlBackslashPutsABorderlessPlayerAsideAndTheBossKeyHidesAndRestores) {
    start_client("[config]\nboss_key=true\n");
    start_player("borderless");
    display.run({"xdotool", "windowactivate", std::to_string(player_window)});
    // The keyboard guard registers the hotkeys once it sees the player.
    ASSERT_TRUE(install.wait_for_log("skivora", "register[ctrl + \\][ctrl + /] hotkey", 30s));
    ASSERT_TRUE(install.wait_for_log("web", ball_shown, 30s));
    keys("ctrl+backslash");
    EXPECT_TRUE(eventually(
        [&] { return wm_state(player_window).find("Iconic") != std::string::npos; }, 20s));
    EXPECT_TRUE(install.wait_for_log("skivora", "handle hotkey ctrl + \\", 30s));
    EXPECT_TRUE(install.wait_for_log(
        "skivora", "varnel window status iconic:0, visible: 1, windowstyle: 0", 30s));
    // The player put aside, the ball stays out: the way back to it.
    ASSERT_TRUE(watcher_passes(judged_minimised_behind, 3)) << install.log("skivora");
    std::uint32_t ball = 0;
    ASSERT_TRUE(eventually([&] { return (ball = find_ball()) != 0; }, 30s));
    EXPECT_EQ(map_state(ball), "IsViewable");
    save_screen("ball_after_ctrl_backslash.png");

    display.run({"xdotool", "windowactivate", std::to_string(player_window)});
    ASSERT_TRUE(eventually([&] { return map_state(player_window) == "IsViewable"; }, 20s));
    keys("ctrl+slash");
    EXPECT_TRUE(eventually([&] { return map_state(player_window) != "IsViewable"; }, 20s));
    keys("ctrl+slash");
    EXPECT_TRUE(eventually([&] { return map_state(player_window) == "IsViewable"; }, 20s));
    EXPECT_TRUE(install.wait_for_log("skivora", "press hot key to show all windows 1:1", 30s));
}

TEST_F(ShellDesktop, TheKeyboardLocksOnceWhileThePlayerRunsAndUnlocksOnceWhenItGoes) {
    start_client();
    start_player("decorated");
    EXPECT_TRUE(install.wait_for_log("skivora", "[warning] lock keyboard", 30s));
    stop_player();
    EXPECT_TRUE(install.wait_for_log("skivora", "[warning] unlock keyboard", 30s));
    EXPECT_EQ(count("skivora", "[warning] lock keyboard"), 1);
    EXPECT_EQ(count("skivora", "[warning] unlock keyboard"), 1);
}

class ShellDesktopWithTray : public ShellDesktop {
protected:
    ShellDesktopWithTray() : ShellDesktop(true) {}
};

TEST_F(ShellDesktopWithTray, DoubleClickTurnsAHiddenPlayerIntoAMinimisedOneAndTheMenuQuits) {
    start_client();
    std::uint32_t icon = 0;
    ASSERT_TRUE(eventually([&] { return (icon = find_instance("skivora-tray")) != 0; }, 30s));
    e2e::window_geometry_t where;
    ASSERT_TRUE(eventually(
        [&] {
            where = display.geometry(icon);
            return where.map_state == "IsViewable";
        },
        30s));
    const int x = where.x + where.width / 2;
    const int y = where.y + where.height / 2;

    start_player("decorated");
    display.run({"xdotool", "windowunmap", "--sync", std::to_string(player_window)});
    click(x, y, 1, 2);
    EXPECT_TRUE(eventually(
        [&] { return wm_state(player_window).find("Iconic") != std::string::npos; }, 20s))
        << wm_state(player_window);

    // The menu opens upwards from the tray; its second item quits.
    click(x, y, 3);
    std::uint32_t menu = 0;
    ASSERT_TRUE(eventually([&] { return (menu = find_instance("skivora-menu")) != 0; }, 20s));
    const e2e::window_geometry_t items = display.geometry(menu);
    display.save_png(menu, ::testing::TempDir() + "shell_tray_menu.png");
    click(items.x + 30, items.y + 4 + 26 + 13, 1);
    EXPECT_EQ(wait_client_exit(), 0);
    const std::string log = install.log("skivora");
    EXPECT_NE(log.find("[info] main process quit"), std::string::npos) << log;
}

// A desktop whose panel hosts StatusNotifierItems: the icon registers with the panel's watcher
// and the panel shows the icon's own menu, whose quit item quits the client in order.
TEST_F(ShellDesktop, WithAStatusNotifierWatcherTheIconRegistersAndItsMenuQuits) {
    e2e::status_notifier_watcher_t watcher;
    ASSERT_FALSE(watcher.address().empty()) << "no private session bus";
    start_client("", watcher.address());
    std::vector<std::string> registered;
    ASSERT_TRUE(eventually([&] { return !(registered = watcher.registered()).empty(); }, 30s));
    const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(client()) + "-100";
    EXPECT_EQ(registered, std::vector<std::string>{item});
    EXPECT_EQ(watcher.title(item), "Talomir");
    EXPECT_EQ(find_instance("skivora-tray"), 0u) << "docked in an X11 tray as well";

    const auto menu = watcher.menu(item);
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].second, "显示/隐藏 悬浮球");
    EXPECT_EQ(menu[1].second, "退出");
    EXPECT_TRUE(watcher.click(item, menu[1].first));
    EXPECT_EQ(wait_client_exit(), 0);
    const std::string log = install.log("skivora");
    EXPECT_NE(log.find("[info] tray icon registered as " + item), std::string::npos) << log;
    EXPECT_NE(log.find("[info] main process quit"), std::string::npos) << log;
}

}  // namespace
