// The client started on a desktop shows its main page in a window of its own: the window the
// client publishes for a second start, placed in the middle of the screen, painted with the
// page's colours.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "tests/e2e/support/client_install.hpp"
#include "tests/e2e/support/test_display.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace std::chrono_literals;

TEST(PageWindowSmoke, TheMainPageShowsItsPixelsInItsWindow) {
    e2e::test_display_t display;
    e2e::client_install_t install(SKIVORA_PROGRAM);
    install.dir.write("config/config.ini", "[log]\nlevel=1\n");
    // The main window starts hidden; the page shows it once it has painted its colour.
    install.dir.write("html/index.html",
                      "<!doctype html><html><body style='margin:0;background:rgb(0,128,255)'>"
                      "<div style='position:absolute;left:0;top:0;width:100px;height:100px;"
                      "background:rgb(255,64,0)'></div><script>"
                      "requestAnimationFrame(() => window.ExcuteCpp('show_pop_wnd', "
                      "JSON.stringify({wnd_id: 'main'}), ''));"
                      "</script></body></html>");

    pid_t client =
        display.spawn({(install.dir.path() / "skivora").string(), "--update", "--update"});
    ASSERT_GT(client, 0);
    // Ended on every way out of the test, failed checks included.
    const std::unique_ptr<pid_t, void (*)(pid_t*)> ending(&client, [](pid_t* pid) {
        if (*pid > 0) {
            e2e::test_display_t::stop(*pid);
        }
    });
    // A window left published by a client that died is no window of this display.
    std::uint32_t window = 0;
    ASSERT_TRUE(testing_support::eventually(
        [&] {
            window = e2e::published_main_window();
            return window != 0 && display.geometry(window).width > 0;
        },
        60s));
    // A client already running elsewhere on the machine would have made this one leave.
    ASSERT_EQ(waitpid(client, nullptr, WNOHANG), 0) << "the client ended";

    // The main page is 1130 x 780 in the middle of the 1920 x 1080 screen.
    ASSERT_TRUE(testing_support::eventually(
        [&] { return display.geometry(window).map_state == "IsViewable"; }, 60s));
    const e2e::window_geometry_t geometry = display.geometry(window);
    EXPECT_EQ(geometry.x, (1920 - 1130) / 2);
    EXPECT_EQ(geometry.y, (1080 - 780) / 2);
    EXPECT_EQ(geometry.width, 1130);
    EXPECT_EQ(geometry.height, 780);

    const auto colour = [](std::uint32_t pixel) { return pixel & 0xffffffu; };
    e2e::captured_image_t image;
    EXPECT_TRUE(testing_support::eventually(
        [&] {
            image = display.capture(window);
            return image.width == 1130 && image.height == 780 &&
                   colour(image.at(565, 390)) == 0x0080ffu && colour(image.at(50, 50)) == 0xff4000u;
        },
        30s))
        << "centre " << std::hex << (image.pixels.empty() ? 0 : image.at(565, 390));
    display.save_png(window, (install.dir.path() / "main.png").string());

    e2e::test_display_t::stop(client);
    client = 0;
    // Leaving withdraws the published window.
    EXPECT_EQ(e2e::published_main_window(), 0u);
}

}  // namespace
