// Start-up as a person sees it: from starting the program to the first frame of the main page
// on the screen, for the skivora client against Chromium started directly on the same page
// (`chromium --app=...`, not headless), one after the other on the same test display, same
// page, same run. Also prints when the page's own first animation frame ran (its script
// reports it), which separates the browser's part from the window's. The two take turns at
// going first, so that a change of the machine's load falls on both alike; the load is printed
// before and after, and each round's ratio beside the ratio of the medians.
// Usage: startup_bench <skivora program> [rounds, 3 by default]
// The client takes the machine-wide single-instance lock: no other client may run meanwhile.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/chromium_app.hpp"
#include "bench/support/figures.hpp"
#include "bench/support/screen_probe.hpp"
#include "bench/support/stop_process.hpp"
#include "tests/e2e/support/client_install.hpp"
#include "tests/e2e/support/loopback_http_server.hpp"
#include "tests/e2e/support/test_display.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int screen_width = 1920;
constexpr int screen_height = 1080;
// The main page's window: 1130 x 780, centred; Chromium's window is given the same place.
constexpr int page_width = 1130;
constexpr int page_height = 780;
constexpr std::uint32_t page_colour = 0x2080c0;
constexpr auto patience = 60s;

const std::string page = R"(<!doctype html><title>start</title>
<style>html,body{margin:0;height:100%;background:#2080c0}</style>
<script>requestAnimationFrame(() => {
  fetch('/first-frame');
  // The client's main window waits hidden until the page asks for it (or has loaded).
  if (window.ExcuteCpp) ExcuteCpp('show_pop_wnd', JSON.stringify({wnd_id: 'main'}), '');
});</script>)";

// The screen's pixel at its centre, which both windows cover.
std::uint32_t centre_pixel(const bench::screen_probe_t& screen) {
    return screen.pixel(screen_width / 2, screen_height / 2);
}

struct timing_t {
    double on_screen_ms = -1;   // the page's colour at the screen's centre
    double page_frame_ms = -1;  // the page's script ran its first animation frame
};

// Starts the program and waits until the page's colour is on the screen.
timing_t time_start(const std::function<pid_t()>& start, const bench::screen_probe_t& screen,
                    e2e::loopback_http_server_t& server) {
    const int frames_before = server.hits("/first-frame");
    const auto began = clock_type::now();
    const pid_t pid = start();
    timing_t timing;
    const auto ms = [&began] {
        return std::chrono::duration<double, std::milli>(clock_type::now() - began).count();
    };
    while (clock_type::now() - began < patience && timing.on_screen_ms < 0) {
        if (timing.page_frame_ms < 0 && server.hits("/first-frame") > frames_before) {
            timing.page_frame_ms = ms();
        }
        if (centre_pixel(screen) == page_colour) {
            timing.on_screen_ms = ms();
        }
        std::this_thread::sleep_for(1ms);
    }
    const auto script_deadline = clock_type::now() + 5s;
    while (timing.page_frame_ms < 0 && clock_type::now() < script_deadline) {
        if (server.hits("/first-frame") > frames_before) {
            timing.page_frame_ms = ms();
        }
        std::this_thread::sleep_for(1ms);
    }
    bench::stop_process(pid);
    // The screen shows the page no more before the next program starts.
    const auto cleared = clock_type::now() + 10s;
    while (centre_pixel(screen) == page_colour && clock_type::now() < cleared) {
        std::this_thread::sleep_for(10ms);
    }
    return timing;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <skivora program> [rounds]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    e2e::test_display_options_t options;
    options.width = screen_width;
    options.height = screen_height;
    e2e::test_display_t display(options);
    e2e::loopback_http_server_t server;
    server.set("/start.html", {200, "text/html", page});
    server.set("/first-frame", {200, "text/plain", "ok"});
    const std::string url = server.url("/start.html");
    const bench::screen_probe_t screen(display.name());

    e2e::client_install_t install{std::filesystem::path(argv[1])};
    install.display = display.name();
    install.dir.write("config/config.ini", "[config]\nurl=" + url + "\n");
    const auto skivora = [&install] { return install.start({"--update", "--update"}); };

    const bench::window_place_t place{(screen_width - page_width) / 2,
                                      (screen_height - page_height) / 2, page_width, page_height};
    std::vector<std::unique_ptr<bench::chromium_app_t>> chromiums;
    const auto chromium = [&] {
        chromiums.push_back(std::make_unique<bench::chromium_app_t>(display, url, place));
        return chromiums.back()->pid();
    };

    std::vector<double> ours;
    std::vector<double> peer;
    std::vector<double> ratios;
    std::printf("load average before: %s\n", bench::load_average().c_str());
    std::printf("%-6s %-28s %-28s %s\n", "round", "skivora screen / script ms",
                "chromium screen / script ms", "ratio");
    for (int round = 1; round <= rounds; ++round) {
        timing_t our;
        timing_t their;
        if (round % 2 == 1) {
            our = time_start(skivora, screen, server);
            their = time_start(chromium, screen, server);
        } else {
            their = time_start(chromium, screen, server);
            our = time_start(skivora, screen, server);
        }
        if (our.on_screen_ms < 0 || their.on_screen_ms < 0) {
            const std::string shot = "startup_bench_screen.png";
            display.save_png(screen.root(), shot);
            std::fprintf(stderr, "round %d: %s never showed the page; the screen is in %s\n", round,
                         our.on_screen_ms < 0 ? "skivora" : "chromium", shot.c_str());
            return 1;
        }
        ours.push_back(our.on_screen_ms);
        peer.push_back(their.on_screen_ms);
        ratios.push_back(our.on_screen_ms / their.on_screen_ms);
        std::printf("%-6d %10.0f / %-15.0f %10.0f / %-15.0f %.2f\n", round, our.on_screen_ms,
                    our.page_frame_ms, their.on_screen_ms, their.page_frame_ms, ratios.back());
    }
    std::printf("load average after: %s\n", bench::load_average().c_str());
    std::printf(
        "median start to first frame on screen: skivora %.0f ms, chromium %.0f ms, "
        "ratio %.2f (goal at most 1.10); median of the rounds' ratios %.2f\n",
        bench::median(ours), bench::median(peer), bench::median(ours) / bench::median(peer),
        bench::median(ratios));
    return 0;
}
