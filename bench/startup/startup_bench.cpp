// Start-up as a person sees it: from starting the program to the first frame of the main page
// on the screen, for the skivora client against Chromium started directly on the same page
// (`chromium --app=...`, not headless), one after the other on the same test display, same
// page, same run. Also prints when the page's own first animation frame ran (its script
// reports it), which separates the browser's part from the window's. The programs take turns at
// going first, so that a change of the machine's load falls on both alike; the load is printed
// before and after, and each round's ratio beside the ratio of the medians.
// Usage: startup_bench <skivora program> [more skivora programs] [rounds, 3 by default]; with
// more than one program, builds are compared in the same run.
// The client takes the machine-wide single-instance lock: no other client may run meanwhile.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A program's start-up figures of each round.
struct contender_t {
    std::string name;
    std::function<pid_t()> start;
    std::vector<double> on_screen;
    std::vector<double> ratios;  // to Chromium's of the same round
};

bool is_number(const char* text) {
    return *text != '\0' &&
           std::all_of(text, text + std::strlen(text), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <skivora program> [more skivora programs] [rounds]\n",
                     argv[0]);
        return 2;
    }
    const bool rounds_given = argc > 2 && is_number(argv[argc - 1]);
    const int rounds = rounds_given ? std::max(1, std::atoi(argv[argc - 1])) : 3;
    const int programs = argc - 1 - (rounds_given ? 1 : 0);
    e2e::test_display_options_t options;
    options.width = screen_width;
    options.height = screen_height;
    e2e::test_display_t display(options);
    e2e::loopback_http_server_t server;
    server.set("/start.html", {200, "text/html", page});
    server.set("/first-frame", {200, "text/plain", "ok"});
    const std::string url = server.url("/start.html");
    const bench::screen_probe_t screen(display.name());

    // Each program has an installation of its own; comparing two builds in one run lets a
    // change of the machine's load fall on both alike.
    std::vector<std::unique_ptr<e2e::client_install_t>> installs;
    std::vector<contender_t> ours;
    for (int i = 0; i < programs; ++i) {
        installs.push_back(
            std::make_unique<e2e::client_install_t>(std::filesystem::path(argv[1 + i])));
        e2e::client_install_t& install = *installs.back();
        install.display = display.name();
        install.dir.write("config/config.ini", "[config]\nurl=" + url + "\n");
        ours.push_back({programs == 1 ? "skivora" : "skivora " + std::to_string(i + 1), [&install] {
                            return install.start({"--update", "--update"});
                        }});
        if (programs > 1) {
            std::printf("skivora %d: %s\n", i + 1, argv[1 + i]);
        }
    }

    const bench::window_place_t place{(screen_width - page_width) / 2,
                                      (screen_height - page_height) / 2, page_width, page_height};
    std::vector<std::unique_ptr<bench::chromium_app_t>> chromiums;
    contender_t peer{
        "chromium", [&] {
            chromiums.push_back(std::make_unique<bench::chromium_app_t>(display, url, place));
            return chromiums.back()->pid();
        }};

    std::printf("load average before: %s\n", bench::load_average().c_str());
    std::printf("round: each program's ms to its screen / to its script, in the order started\n");
    const int contenders = programs + 1;
    for (int round = 1; round <= rounds; ++round) {
        // Each contender goes first in turn.
        std::vector<double> screen_ms(contenders);
        std::printf("%-3d", round);
        for (int turn = 0; turn < contenders; ++turn) {
            const int who = (turn + round - 1) % contenders;
            contender_t& contender = who == programs ? peer : ours[who];
            const timing_t timing = time_start(contender.start, screen, server);
            if (timing.on_screen_ms < 0) {
                const std::string shot = "startup_bench_screen.png";
                display.save_png(screen.root(), shot);
                std::fprintf(stderr, "\nround %d: %s never showed the page; the screen is in %s\n",
                             round, contender.name.c_str(), shot.c_str());
                return 1;
            }
            screen_ms[who] = timing.on_screen_ms;
            contender.on_screen.push_back(timing.on_screen_ms);
            std::printf("  %s %.0f / %.0f", contender.name.c_str(), timing.on_screen_ms,
                        timing.page_frame_ms);
            std::fflush(stdout);
        }
        for (int i = 0; i < programs; ++i) {
            ours[i].ratios.push_back(screen_ms[i] / screen_ms[programs]);
            std::printf("  ratio %.2f", ours[i].ratios.back());
        }
        std::printf("\n");
    }
    std::printf("load average after: %s\n", bench::load_average().c_str());
    const double chromium_median = bench::median(peer.on_screen);
    for (const contender_t& our : ours) {
        const double median = bench::median(our.on_screen);
        std::printf(
            "median start to first frame on screen: %s %.0f ms, chromium %.0f ms, ratio %.2f "
            "(goal at most 1.10); median of the rounds' ratios %.2f\n",
            our.name.c_str(), median, chromium_median, median / chromium_median,
            bench::median(our.ratios));
    }
    return 0;
}
