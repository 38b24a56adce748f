// The real update program on a display of the test's own: its progress window seen from
// outside, driven with xdotool.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/test_display.hpp"
#include "tests/e2e/updater/e2e_install.hpp"
#include "tests/support/eventually.hpp"
#include "tests/updater/file_server.hpp"
#include "tests/updater/manifest_text.hpp"

namespace {

namespace fs = std::filesystem;

class ProgressWindowOnDisplay : public testing::Test {
protected:
    e2e::test_display_t display;
    testing_support::temp_dir_t install;
    testing_support::file_server_t server;
    const std::string client_name = testing_support::unique_client_name("window_e2e_client");
    pid_t updater = 0;

    void SetUp() override {
        fs::copy_file(UPDATE_PROGRAM, install.path() / "update");
        fs::copy_file(STAND_IN_CLIENT, install.path() / client_name);
        install.write("config/update.ini", "[update]\nself_url=" + server.url("/self.xml") +
                                               "\nurl=" + server.url("/latest.xml") +
                                               "\nexe=" + client_name + "\n");
        server.put("/self.xml", {"<filelist/>"});
    }
    void TearDown() override {
        if (updater > 0 && !testing_support::process_gone(updater)) {
            e2e::test_display_t::stop(updater);
        }
    }

    // Four files; the third is missing on the server when broken is set.
    void publish(bool broken) {
        std::vector<testing_support::manifest_line_t> lines;
        for (int number = 0; number < 4; ++number) {
            std::string name = "f" + std::to_string(number);
            std::string content = "content of " + name;
            if (!(broken && number == 2)) {
                server.put("/" + name, {content});
            }
            lines.push_back(
                {"%root%\\" + name, server.url("/" + name), testing_support::crc_hex(content)});
        }
        server.put("/latest.xml", {testing_support::manifest_text(lines)});
    }

    std::uint32_t find_window() const {
        auto found = display.run({"xdotool", "search", "--sync", "--class", "skivora_update"});
        return found.exit_code == 0 ? static_cast<std::uint32_t>(std::stoul(found.output)) : 0;
    }
    void xdotool(const std::vector<std::string>& words) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), words.begin(), words.end());
        display.run(argv);
    }
};

TEST_F(ProgressWindowOnDisplay, AFailedRunStaysGreyUntilItsCloseButtonIsClicked) {
    publish(true);
    updater = display.spawn({(install.path() / "update").string()});
    ASSERT_GT(updater, 0);
    std::uint32_t window = find_window();
    ASSERT_NE(window, 0u);
    auto geometry = display.geometry(window);
    EXPECT_EQ(geometry.width, 610);
    EXPECT_EQ(geometry.height, 96);
    // the grey bar of a failed run
    ASSERT_TRUE(testing_support::eventually(
        [&] { return (display.capture(window).at(35, 54) & 0xFFFFFF) == 0x636363; }));
    display.save_png(window, (install.path() / "failed.png").string());
    // Escape and Return do nothing
    xdotool({"key", "--window", std::to_string(window), "Escape", "Return"});
    // a drag by the body moves it
    xdotool({"mousemove",
             std::to_string(geometry.x + 300),
             std::to_string(geometry.y + 80),
             "sleep",
             "0.2",
             "mousedown",
             "1",
             "sleep",
             "0.3",
             "mousemove",
             std::to_string(geometry.x + 320),
             std::to_string(geometry.y + 60),
             "sleep",
             "0.2",
             "mousemove",
             std::to_string(geometry.x + 400),
             std::to_string(geometry.y - 20),
             "sleep",
             "0.2",
             "mouseup",
             "1"});
    ASSERT_TRUE(
        testing_support::eventually([&] { return display.geometry(window).x != geometry.x; }));
    auto moved = display.geometry(window);
    EXPECT_EQ(moved.x, geometry.x + 100);
    EXPECT_EQ(moved.y, geometry.y - 100);
    EXPECT_FALSE(testing_support::process_gone(updater));
    // the close button ends the updater
    xdotool({"mousemove", std::to_string(moved.x + 592), std::to_string(moved.y + 18), "sleep",
             "0.2", "click", "1"});
    EXPECT_EQ(testing_support::wait_exit(updater), 1);
    updater = 0;
}

TEST_F(ProgressWindowOnDisplay, ASuccessfulRunClosesItsWindowByItself) {
    publish(false);
    updater = display.spawn({(install.path() / "update").string()});
    ASSERT_GT(updater, 0);
    EXPECT_EQ(testing_support::wait_exit(updater), 0);
    updater = 0;
    EXPECT_EQ(install.read("f3"), "content of f3");
    std::string log;
    for (const auto& file : fs::directory_iterator(install.path() / "log")) {
        log += testing_support::read_file(file.path());
    }
    EXPECT_NE(log.find("progress[3] 12/12"), std::string::npos) << log;
    testing_support::wait_for_lines(install.path() / (client_name + ".started"), 1);
}

}  // namespace
