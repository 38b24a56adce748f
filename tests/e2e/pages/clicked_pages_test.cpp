// The shipped main page on a desktop, used as a customer uses it: the pointer clicks its buttons
// and the keyboard picks its choices (xdotool on a display of the test's own), and the test reads
// what the page then shows, what the stand-in player got and what the client kept.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "tests/e2e/support/client_install.hpp"
#include "tests/e2e/support/test_display.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace std::chrono_literals;

// Appended to the page in the test's copy: once the choices and the settings are filled, the
// page logs where its controls are and what its settings form shows, and nothing else.
const char* const report_controls = R"(
const report_controls = setInterval(() => {
  if ($('fps').options.length === 0 || $('settings').dataset.loaded !== 'true') return;
  clearInterval(report_controls);
  const at = (id) => {
    const box = $(id).getBoundingClientRect();
    return `${id}=${Math.round(box.x + box.width / 2)},${Math.round(box.y + box.height / 2)}`;
  };
  client.log(`controls ${['play', 'fps', 'bitrate', 'boss_key', 'lock', 'save_settings'].map(at).join(' ')}`);
  client.log(`form shows boss_key=${$('boss_key').checked} lock=${$('lock').checked}`);
}, 200);
)";

struct point_t {
    int x = 0;
    int y = 0;
};

class clicked_pages_test : public testing::Test {
protected:
    clicked_pages_test() : install(SKIVORA_PROGRAM) {
        install.display = display.name();
        install.dir.write("config/config.ini", "[log]\nlevel=1\n");
        install.dir.write("config/version.ini", "[config]\nversion={\"default\":\"1.0\"}\n");
        std::filesystem::copy(SKIVORA_PAGES, install.dir.path() / "html",
                              std::filesystem::copy_options::recursive);
        install.dir.write("html/index.js", install.dir.read("html/index.js") + report_controls);
        const auto player = install.dir.path() / "Varnel/1.0/Varnel";
        std::filesystem::create_directories(player.parent_path());
        std::filesystem::copy_file(STANDIN_PLAYER, player);
    }

    ~clicked_pages_test() override { stop_client(); }

    // Starts the client and waits for its main page window and the page's controls.
    void start_client() {
        std::filesystem::remove_all(install.dir.path() / "log");
        pid = install.start({"--update", "--update"});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(install.wait_for_log("web", "form shows ")) << install.log("skivora");
        ASSERT_TRUE(testing_support::eventually(
            [&] {
                window = e2e::published_main_window();
                return window != 0 && display.geometry(window).map_state == "IsViewable";
            },
            60s))
            << "the main page window never showed";
        std::istringstream line(logged_after("controls "));
        for (std::string entry; line >> entry;) {
            const auto equals = entry.find('=');
            const auto comma = entry.find(',');
            controls[entry.substr(0, equals)] = {std::stoi(entry.substr(equals + 1)),
                                                 std::stoi(entry.substr(comma + 1))};
        }
    }

    void stop_client() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            EXPECT_EQ(e2e::client_install_t::wait_exit(pid, 30s), 0);
            pid = 0;
        }
    }

    // The rest of the web log's last line that holds the text, after the text.
    std::string logged_after(const std::string& text) const {
        const std::string web = install.log("web");
        const auto at = web.rfind(text);
        if (at == std::string::npos) {
            return {};
        }
        const auto from = at + text.size();
        return web.substr(from, web.find('\n', from) - from);
    }

    void click(const std::string& control) {
        ASSERT_TRUE(controls.contains(control)) << control;
        const point_t at = controls[control];
        const auto moved =
            display.run({"xdotool", "mousemove", "--sync", "--window", std::to_string(window),
                         std::to_string(at.x), std::to_string(at.y), "click", "1"});
        ASSERT_EQ(moved.exit_code, 0) << moved.output;
    }

    // Picks the last choice of a list as a person does: a click opens it, and once it shows,
    // End moves to its last entry and Return takes it; the list is gone before the next step.
    // Keys sent at once may come before the list opens, and a list left open takes the next
    // click for itself.
    void choose_last(const std::string& control) {
        ASSERT_TRUE(controls.contains(control)) << control;
        const point_t at = controls[control];
        // Below the box, where its open list shows.
        const auto below = [&] {
            const auto image = display.capture(window);
            std::vector<std::uint32_t> pixels;
            for (int y = at.y + 20; y < at.y + 60 && y < image.height; ++y) {
                for (int x = std::max(0, at.x - 20); x < at.x + 60 && x < image.width; ++x) {
                    pixels.push_back(image.at(x, y));
                }
            }
            return pixels;
        };
        const auto closed = below();
        click(control);
        ASSERT_TRUE(testing_support::eventually([&] { return below() != closed; }))
            << control << ": the list never showed";
        ASSERT_EQ(display.run({"xdotool", "key", "--delay", "100", "End", "Return"}).exit_code, 0);
        ASSERT_TRUE(testing_support::eventually([&] { return below() == closed; }))
            << control << ": the list stayed open";
    }

    // A shown page window of the client that covers the whole screen: the ball's.
    bool ball_over_the_screen() const {
        std::istringstream pages(
            display.run({"xdotool", "search", "--onlyvisible", "--class", "OSRWindow"}).output);
        for (std::uint32_t page = 0; pages >> page;) {
            const auto geometry = display.geometry(page);
            if (geometry.width == 1920 && geometry.height == 1080) {
                return true;
            }
        }
        return false;
    }

    e2e::test_display_t display;
    e2e::client_install_t install;
    pid_t pid = 0;
    std::uint32_t window = 0;
    std::map<std::string, point_t> controls;
};

TEST_F(clicked_pages_test, play_starts_the_player_with_the_chosen_video_and_shows_its_status) {
    install.dir.write("Varnel/1.0/standin_script.txt",
                      "status 1 0 linked\ndelay 14\nsleep 600000\n");
    ASSERT_NO_FATAL_FAILURE(start_client());
    // The test display offers 1920 x 1080 at one rate; the page adds 60 fps as its last rate.
    choose_last("fps");
    choose_last("bitrate");
    click("play");

    ASSERT_TRUE(install.wait_for_log("web", "index started the player with "))
        << install.log("web");
    EXPECT_TRUE(testing_support::eventually(
        [&] {
            return install.dir.read("Varnel/1.0/standin_record.txt")
                       .find(
                           R"("--width","1920","--height","1080","--fps","60","--bitrates","50")") !=
                   std::string::npos;
        },
        30s))
        << install.dir.read("Varnel/1.0/standin_record.txt");
    // The player's status event changes what the page shows.
    EXPECT_TRUE(install.wait_for_log("web", "index shows status 1 — linked")) << install.log("web");
    // The main page opened the hover ball, which the client lays over the running player.
    EXPECT_TRUE(testing_support::eventually([&] { return ball_over_the_screen(); }, 30s));
    display.save_png(window, (install.dir.path() / "main-page-playing.png").string());
}

TEST_F(clicked_pages_test, settings_clicked_and_saved_are_shown_again_after_a_restart) {
    ASSERT_NO_FATAL_FAILURE(start_client());
    // Unset, the boss key reads as off and the lock as on.
    ASSERT_EQ(logged_after("form shows "), "boss_key=false lock=true");
    click("boss_key");
    click("lock");
    click("save_settings");
    ASSERT_TRUE(install.wait_for_log("web", "settings saved")) << install.log("web");
    stop_client();
    const std::string config = install.dir.read("config/config.ini");
    EXPECT_NE(config.find("boss_key=true"), std::string::npos) << config;
    EXPECT_NE(config.find("lock=off"), std::string::npos) << config;

    ASSERT_NO_FATAL_FAILURE(start_client());
    EXPECT_EQ(logged_after("form shows "), "boss_key=true lock=false");
}

}  // namespace
