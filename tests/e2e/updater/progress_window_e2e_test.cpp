// The real update program on a display of the test's own: its progress window seen from
// outside, driven with xdotool.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/test_display.hpp"
#include "tests/e2e/updater/e2e_install.hpp"
#include "tests/support/eventually.hpp"
#include "tests/updater/file_server.hpp"
#include "tests/updater/manifest_text.hpp"
#include "updater/window/progress_painter.hpp"

namespace {

namespace fs = std::filesystem;
namespace layout = tovik::progress_layout;
namespace colours = tovik::progress_colours;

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
    // Tests that waited for the exit set updater to 0, so only a process still running when a test
    // stops early is stopped here.
    void TearDown() override {
        if (updater > 0 && !testing_support::process_gone(updater)) {
            e2e::test_display_t::stop(updater);
        }
    }

    // The three ways the third file can be published.
    enum class third_file_t { served, missing, stalled };

    // Four files; the third may be missing on the server, or never arrive.
    void publish(third_file_t third) {
        // The manifest lists all four files with the CRC of their content, whatever happens to the
        // third. For missing, nothing is put at /f2; for stalled, the server holds it with stall
        // set.
        std::vector<testing_support::manifest_line_t> lines;
        for (int number = 0; number < 4; ++number) {
            std::string name = "f" + std::to_string(number);
            std::string content = "content of " + name;
            if (number != 2 || third == third_file_t::served) {
                server.put("/" + name, {content});
            } else if (third == third_file_t::stalled) {
                testing_support::served_file_t stalled{content};
                stalled.stall = true;
                server.put("/" + name, stalled);
            }
            lines.push_back(
                {"%root%\\" + name, server.url("/" + name), testing_support::crc_hex(content)});
        }
        server.put("/latest.xml", {testing_support::manifest_text(lines)});
    }

    std::uint32_t find_window() const {
        // --sync makes xdotool wait until a window of class skivora_update exists. stoul reads the
        // first id in the output and stops at its newline, and a nonzero exit gives 0.
        auto found = display.run({"xdotool", "search", "--sync", "--class", "skivora_update"});
        return found.exit_code == 0 ? static_cast<std::uint32_t>(std::stoul(found.output)) : 0;
    }
    // Runs xdotool with these words on the test display; its result is not looked at.
    void xdotool(const std::vector<std::string>& words) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), words.begin(), words.end());
        display.run(argv);
    }
    // Publishes the update, starts the updater and finds its window; 0 when none appears.
    std::uint32_t start_updater(third_file_t third) {
        publish(third);
        updater = display.spawn({(install.path() / "update").string()});
        // A failed spawn returns 0 without searching for a window.
        return updater > 0 ? find_window() : 0;
    }
    std::uint32_t rgb_at(std::uint32_t window, int x, int y) const {
        // Each call captures the whole window anew. The mask drops the top byte so the value
        // compares directly with the RGB colour constants.
        return display.capture(window).at(x, y) & 0xFFFFFF;
    }
    // Pixels in the bar's middle rows within [from, to) that are neither fill nor background:
    // the percentage text.
    static int text_pixels(const e2e::captured_image_t& image, int from, int to,
                           std::uint32_t fill) {
        int count = 0;
        // Rows from bar.top + 3 through bar.bottom - 3 are scanned, leaving out the bar's edge
        // rows. Passing bar_background as fill makes every non-background pixel count, which is
        // how the unfilled part is checked.
        for (int y = layout::bar.top + 3; y < layout::bar.bottom - 2; ++y) {
            for (int x = from; x < to; ++x) {
                std::uint32_t rgb = image.at(x, y) & 0xFFFFFF;
                count += rgb != fill && rgb != colours::bar_background ? 1 : 0;
            }
        }
        return count;
    }
};

TEST_F(ProgressWindowOnDisplay, HalfWayTheFilledHalfEndsWithItsPercentage) {
    // Three of four files arrive, the third never does: 6 of 12 steps are done.
    std::uint32_t window = start_updater(third_file_t::stalled);
    ASSERT_NE(window, 0u);
    // half_end is the first column past the bar's left half. Once the pixel 40 columns left of it
    // shows fill, one capture is taken, and the columns just before and just after half_end are
    // checked for fill and background.
    const int half_end = layout::bar.left + layout::bar.width() / 2;
    ASSERT_TRUE(testing_support::eventually(
        [&] { return rgb_at(window, half_end - 40, layout::bar.top + 4) == colours::bar_fill; }));
    display.save_png(window, (install.path() / "half.png").string());
    auto image = display.capture(window);
    EXPECT_EQ(image.at(half_end - 1, layout::bar.top + 4) & 0xFFFFFF, colours::bar_fill);
    EXPECT_EQ(image.at(half_end + 1, layout::bar.top + 4) & 0xFFFFFF, colours::bar_background);
    // "50%" stands at the right end of the filled half, and nowhere else
    EXPECT_GT(text_pixels(image, half_end - 30, half_end, colours::bar_fill), 20);
    EXPECT_EQ(text_pixels(image, layout::bar.left + 4, half_end - 40, colours::bar_fill), 0);
    EXPECT_EQ(text_pixels(image, half_end, layout::bar.right - 4, colours::bar_background), 0);
    // the desktop has the window's icon
    auto icon = display.run({"xprop", "-id", std::to_string(window), "_NET_WM_ICON"});
    EXPECT_NE(icon.output.find("Icon (32 x 32)"), std::string::npos) << icon.output;
}

TEST_F(ProgressWindowOnDisplay, AFailedRunStaysGreyUntilItsCloseButtonIsClicked) {
    // With nothing served at /f2 the run fails, and its window stays at 610 by 96.
    std::uint32_t window = start_updater(third_file_t::missing);
    ASSERT_NE(window, 0u);
    auto geometry = display.geometry(window);
    EXPECT_EQ(geometry.width, 610);
    EXPECT_EQ(geometry.height, 96);
    // the grey bar of a failed run
    ASSERT_TRUE(testing_support::eventually([&] {
        return rgb_at(window, layout::bar.left + 10, layout::bar.top + 4) == colours::bar_failed;
    }));
    display.save_png(window, (install.path() / "failed.png").string());
    // the close button's face, and the hint in its link colour
    auto failed = display.capture(window);
    // The close button is sampled three columns in from its left edge, at half its height.
    EXPECT_EQ(failed.at(layout::close_button.left + 3,
                        layout::close_button.top + layout::close_button.height() / 2) &
                  0xFFFFFF,
              0x2C3452u);
    int link_pixels = 0;
    for (int y = layout::hint.top; y < layout::hint.bottom; ++y) {
        for (int x = layout::hint.left; x < layout::hint.right; ++x) {
            // the link's cyan as drawn over the background
            std::uint32_t rgb = failed.at(x, y) & 0xFFFFFF;
            // A pixel counts as link colour when its green byte is above 0x80 and its red byte
            // below 0x40; blue is not tested.
            link_pixels += ((rgb >> 8) & 0xFF) > 0x80 && (rgb >> 16) < 0x40 ? 1 : 0;
        }
    }
    EXPECT_GT(link_pixels, 30);
    // Escape and Return do nothing
    xdotool({"key", "--window", std::to_string(window), "Escape", "Return"});
    // The window is still mapped after both keys, so neither key closes a failed run.
    EXPECT_EQ(display.geometry(window).map_state, "IsViewable");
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
    // The button went down at (x+300, y+80) inside the body and came up at (x+400, y-20), passing
    // (x+320, y+60), with sleeps spacing the events. The net move of +100 and -100 is what the
    // exact checks expect once the display reports a new x.
    ASSERT_TRUE(
        testing_support::eventually([&] { return display.geometry(window).x != geometry.x; }));
    auto moved = display.geometry(window);
    EXPECT_EQ(moved.x, geometry.x + 100);
    EXPECT_EQ(moved.y, geometry.y - 100);
    EXPECT_FALSE(testing_support::process_gone(updater));
    // the close button ends the updater
    xdotool({"mousemove", std::to_string(moved.x + 592), std::to_string(moved.y + 18), "sleep",
             "0.2", "click", "1"});
    // (592, 18) relative to the moved window is on the close button near the top right of the
    // 610-wide window; a failed run then exits with status 1.
    EXPECT_EQ(testing_support::wait_exit(updater), 1);
    // Reset so TearDown does not stop a process that wait_exit has already reaped.
    updater = 0;
}

TEST_F(ProgressWindowOnDisplay, ASuccessfulRunClosesItsWindowByItself) {
    // No window search here: the run must finish and close its window without any input, exiting
    // 0.
    publish(third_file_t::served);
    updater = display.spawn({(install.path() / "update").string()});
    ASSERT_GT(updater, 0);
    EXPECT_EQ(testing_support::wait_exit(updater), 0);
    updater = 0;
    EXPECT_EQ(install.read("f3"), "content of f3");
    std::string log;
    // Every file in log/ is joined, and somewhere in it the progress line must read 12/12.
    for (const auto& file : fs::directory_iterator(install.path() / "log")) {
        log += testing_support::read_file(file.path());
    }
    EXPECT_NE(log.find("progress[3] 12/12"), std::string::npos) << log;
    // Waits until the updater has started the client, seen as one line in its .started file.
    testing_support::wait_for_lines(install.path() / (client_name + ".started"), 1);
}

}  // namespace
