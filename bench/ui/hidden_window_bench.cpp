// What the client costs the machine while its animated main page window is shown, against the
// same window out of sight through the window system, in the same run: minimised by the window
// manager (as when the player runs in front) and unmapped (withdrawn). Processor time of the
// client and all its Chromium processes as a share of one core (and the client's own process
// apart: its services run whatever the page does), their memory (PSS), and how soon the page
// moves in the window again once it is back. Goal: out of sight under 1% of one core.
// Usage: hidden_window_bench <skivora program> [seconds per phase, 60] [rounds, 3]
// The client takes the machine-wide single-instance lock: no other client may run meanwhile.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/figures.hpp"
#include "bench/support/process_tree.hpp"
#include "bench/support/screen_probe.hpp"
#include "bench/support/stop_process.hpp"
#include "bench/ui/animated_page.hpp"
#include "tests/e2e/support/client_install.hpp"
#include "tests/e2e/support/loopback_http_server.hpp"
#include "tests/e2e/support/test_display.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace page = bench::animated_page;

constexpr auto start_patience = 600s;  // other clients on the machine give up the lock
constexpr auto back_patience = 20s;

struct phase_t {
    double core_share = 0;    // the whole tree
    double client_share = 0;  // of which the client's own process (its services, its windows)
    bench::tree_usage_t end;
};

phase_t measure(pid_t client, std::chrono::seconds length) {
    const bench::tree_usage_t start = bench::process_tree_usage(client);
    const double client_start = bench::process_cpu_seconds(client);
    const auto started = clock_type::now();
    std::this_thread::sleep_for(length);
    phase_t phase;
    phase.end = bench::process_tree_usage(client);
    const double seconds = std::chrono::duration<double>(clock_type::now() - started).count();
    phase.core_share = (phase.end.cpu_seconds - start.cpu_seconds) / seconds;
    phase.client_share = (bench::process_cpu_seconds(client) - client_start) / seconds;
    return phase;
}

// One way of taking the window out of sight and bringing it back, with xdotool as another X
// client does it.
struct hiding_t {
    const char* name;
    const char* hide;
    const char* show;
};
constexpr hiding_t hidings[] = {{"minimised", "windowminimize", "windowactivate"},
                                {"unmapped", "windowunmap", "windowmap"}};

struct back_t {
    double in_sight_ms = -1;  // the page is on the screen again, perhaps as it was left
    double moving_ms = -1;    // its frame number changed since: it animates again
};

struct round_t {
    phase_t shown;
    std::vector<phase_t> hidden;
    std::vector<back_t> back;
};

bool wait_unviewable(const e2e::test_display_t& display, std::uint32_t window) {
    const auto deadline = clock_type::now() + back_patience;
    while (display.geometry(window).map_state == "IsViewable") {
        if (clock_type::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Brings the window back and times it, from the command on.
back_t time_back(const bench::screen_probe_t& screen, const e2e::test_display_t& display,
                 const std::string& show, const std::string& window,
                 const bench::screen_point_t& was_at) {
    const auto began = clock_type::now();
    const auto elapsed_ms = [&began] {
        return std::chrono::duration<double, std::milli>(clock_type::now() - began).count();
    };
    display.run({"xdotool", show, window});
    back_t back;
    // The window manager may place a window mapped again elsewhere.
    const auto origin = page::wait_on_screen(screen, back_patience, was_at);
    if (!origin) {
        return back;
    }
    back.in_sight_ms = elapsed_ms();
    const int first = page::frame_number(screen, *origin);
    while (clock_type::now() - began < back_patience) {
        const int number = page::frame_number(screen, *origin);
        if (number >= 0 && number != first) {
            back.moving_ms = elapsed_ms();
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    return back;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <skivora program> [seconds per phase] [rounds]\n", argv[0]);
        return 2;
    }
    const std::chrono::seconds length(argc > 2 ? std::max(1, std::atoi(argv[2])) : 60);
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    e2e::test_display_t display;
    const bench::screen_probe_t screen(display.name());
    e2e::loopback_http_server_t server;
    server.set("/animated.html", {200, "text/html", page::html()});
    e2e::client_install_t install{std::filesystem::path(argv[1])};
    install.display = display.name();
    install.dir.write("config/config.ini", "[config]\nurl=" + server.url("/animated.html") + "\n");
    const auto skivora = [&install] { return install.start({"--update", "--update"}); };

    std::printf("animated %dx%d main page, %lld s per phase\n", page::width, page::height,
                static_cast<long long>(length.count()));
    std::vector<double> shown_shares;
    std::vector<std::vector<double>> hidden_shares(std::size(hidings));
    for (int round = 1; round <= rounds; ++round) {
        const auto shown = page::start_until_shown(skivora, screen, start_patience);
        const std::uint32_t window = e2e::published_main_window();
        if (!shown || window == 0) {
            std::fprintf(stderr, "the client never showed its main page\n");
            return 1;
        }
        const std::string window_id = std::to_string(window);
        std::this_thread::sleep_for(3s);  // start-up work settles
        const std::string load_before = bench::load_average();
        round_t figures;
        figures.shown = measure(shown->pid, length);
        for (const hiding_t& hiding : hidings) {
            display.run({"xdotool", hiding.hide, window_id});
            if (!wait_unviewable(display, window)) {
                std::fprintf(stderr, "the window stays in sight after %s\n", hiding.hide);
                bench::stop_process(shown->pid);
                return 1;
            }
            std::this_thread::sleep_for(1s);  // frames already on their way
            figures.hidden.push_back(measure(shown->pid, length));
            figures.back.push_back(
                time_back(screen, display, hiding.show, window_id, shown->origin));
        }
        bench::stop_process(shown->pid);
        page::wait_gone(screen, 10s);

        std::printf("round %d (load average %s before, %s after)\n", round, load_before.c_str(),
                    bench::load_average().c_str());
        std::printf("  %-10s %14s %12s %9s %10s %17s %16s\n", "", "cpu % of core", "client alone",
                    "PSS MiB", "processes", "back: in sight ms", "back: moving ms");
        std::printf("  %-10s %14.2f %12.2f %9.1f %10d\n", "shown", figures.shown.core_share * 100,
                    figures.shown.client_share * 100, figures.shown.end.pss_kib / 1024.0,
                    figures.shown.end.processes);
        shown_shares.push_back(figures.shown.core_share);
        for (std::size_t i = 0; i < std::size(hidings); ++i) {
            const phase_t& phase = figures.hidden[i];
            std::printf("  %-10s %14.2f %12.2f %9.1f %10d %17.0f %16.0f\n", hidings[i].name,
                        phase.core_share * 100, phase.client_share * 100,
                        phase.end.pss_kib / 1024.0, phase.end.processes,
                        figures.back[i].in_sight_ms, figures.back[i].moving_ms);
            hidden_shares[i].push_back(phase.core_share);
        }
    }
    std::printf("median cpu %% of one core: shown %.2f", bench::median(shown_shares) * 100);
    for (std::size_t i = 0; i < std::size(hidings); ++i) {
        const double hidden = bench::median(hidden_shares[i]) * 100;
        std::printf(", %s %.2f (goal under 1: %s)", hidings[i].name, hidden,
                    hidden < 1.0 ? "met" : "not met");
    }
    std::printf("\n");
    return 0;
}
