// The running client's ways back from the player on a desktop of the test's own: the hover
// ball over the stand-in player, Ctrl+\ and the boss key, the keyboard lock that follows the
// player, and varnel_window without a player.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>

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

    void start_client(const std::string& config = "") {
        install.dir.write("config/config.ini", "[log]\nlevel=1\n" + config);
        client_ =
            display.spawn({(install.dir.path() / "skivora").string(), "--update", "--update"});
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

TEST_F(ShellDesktop, TheBallComesOverABorderlessPlayerInFrontAndGoesWhileItIsMinimised) {
    start_client();
    start_player("borderless");
    display.run({"xdotool", "windowactivate", std::to_string(player_window)});
    ASSERT_TRUE(install.wait_for_log("web", ball_shown, 30s));
    save_screen("ball_over_player.png");
    display.run({"xdotool", "windowminimize", std::to_string(player_window)});
    EXPECT_TRUE(install.wait_for_log("web", ball_hidden, 30s));
}

TEST_F(ShellDesktop, CtrlBackslashPutsABorderlessPlayerAsideAndTheBossKeyHidesAndRestores) {
    start_client("[config]\nboss_key=true\n");
    start_player("borderless");
    display.run({"xdotool", "windowactivate", std::to_string(player_window)});
    // The keyboard guard registers the hotkeys once it sees the player.
    ASSERT_TRUE(install.wait_for_log("skivora", "register[ctrl + \\][ctrl + /] hotkey", 30s));
    keys("ctrl+backslash");
    EXPECT_TRUE(eventually([&] { return map_state(player_window) != "IsViewable"; }, 20s));
    EXPECT_TRUE(install.wait_for_log("skivora", "handle hotkey ctrl + \\", 30s));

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

}  // namespace
