// Our page window against Chromium's own window on the same test display, same page, same run:
// (a) how many distinct frames of an animated 1130 x 780 page reach the window each second,
// counted from the window's pixels (the page draws its frame number), and (b) click to pixels:
// from a pointer press sent through XTest to the page's changed colour on the screen, while the
// page animates and again once it stands still. The client
// runs as installed, its main page pointed at the benchmark page through its configuration;
// the peer is `chromium --app=URL`, not headless. Both read the screen the same way. Beside the
// frame rate: processor time of each program's whole process tree per frame on the screen, and
// the frame rate headless Chromium's screencast delivers alone (the most a client of it can show).
// Usage: page_window_bench <skivora program> [rounds, 3] [seconds of frames, 10] [clicks, 30]
// The client takes the machine-wide single-instance lock: no other client may run meanwhile.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/support/chromium_app.hpp"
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

constexpr int screen_width = 1920;
constexpr int screen_height = 1080;
// Long enough for other clients on the machine to give up the single-instance lock.
constexpr auto start_patience = 600s;
constexpr auto click_patience = 3s;
constexpr int warm_up_clicks = 2;

struct settings_t {
    int rounds = 3;
    std::chrono::seconds frame_time{10};
    int clicks = 30;
};

struct clicks_t {
    double median_ms = 0;  // press to changed pixels
    int missed = 0;        // presses whose change never showed
};

struct figures_t {
    double window_fps = 0;        // distinct frames seen on the screen per second
    double page_fps = 0;          // the page's own animation frames per second
    double cpu_ms_per_frame = 0;  // the program's whole process tree, per frame on the screen
    clicks_t moving;              // while the page animates
    clicks_t still;               // once it stands still
};

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void count_frames(pid_t program, const bench::screen_probe_t& screen,
                  const bench::screen_point_t& origin, std::chrono::seconds length,
                  figures_t& figures) {
    const double cpu_before = bench::process_tree_usage(program).cpu_seconds;
    int first = -1;
    int last = -1;
    int changes = 0;
    const auto start = clock_type::now();
    // Sampled every millisecond or so: far more often than any window shows frames.
    while (clock_type::now() - start < length) {
        const int number = page::frame_number(screen, origin);
        if (number >= 0 && number != last) {
            changes += last >= 0 ? 1 : 0;
            first = first < 0 ? number : first;
            last = number;
        }
        std::this_thread::sleep_for(1ms);
    }
    const double elapsed = seconds_since(start);
    figures.window_fps = changes / elapsed;
    figures.page_fps = ((last - first) & 0xffff) / elapsed;
    const double cpu_used = bench::process_tree_usage(program).cpu_seconds - cpu_before;
    figures.cpu_ms_per_frame = changes > 0 ? cpu_used * 1000 / changes : 0;
}

clicks_t time_clicks(const bench::screen_probe_t& screen, const bench::screen_point_t& origin,
                     int clicks) {
    Display* display = screen.connection();
    const int x = origin.x + page::target_x;
    const int y = origin.y + page::target_y;
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(300ms);
    clicks_t result;
    std::vector<double> times;
    for (int click = 0; click < warm_up_clicks + clicks; ++click) {
        const std::uint32_t before = screen.pixel(x, y);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);  // the server has the press once this returns
        const auto pressed = clock_type::now();
        bool changed = false;
        while (!changed && clock_type::now() - pressed < click_patience) {
            changed = screen.pixel(x, y) != before;
            if (!changed) {
                std::this_thread::sleep_for(200us);
            }
        }
        const double ms = seconds_since(pressed) * 1000;
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        if (click >= warm_up_clicks) {
            if (changed) {
                times.push_back(ms);
            } else {
                ++result.missed;
            }
        }
        // Apart, and off the animation's beat, so that presses land at every phase of a frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + click * 37 % 100));
    }
    result.median_ms = bench::median(times);
    return result;
}

// Types the key that stops the page's animation (the window has the focus since the clicks)
// and waits until its frame number stays put.
bool stop_animation(const bench::screen_probe_t& screen, const bench::screen_point_t& origin) {
    Display* display = screen.connection();
    const KeyCode key = XKeysymToKeycode(display, page::still_key);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    XSync(display, False);
    const auto deadline = clock_type::now() + 10s;
    int number = page::frame_number(screen, origin);
    auto unchanged_since = clock_type::now();
    while (clock_type::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        const int now = page::frame_number(screen, origin);
        if (now != number) {
            number = now;
            unchanged_since = clock_type::now();
        } else if (clock_type::now() - unchanged_since > 1s) {
            return true;
        }
    }
    return false;
}

std::optional<figures_t> measure(const std::string& name, const std::function<pid_t()>& start,
                                 const bench::screen_probe_t& screen, const settings_t& settings,
                                 const e2e::test_display_t& display) {
    const auto shown = page::start_until_shown(start, screen, start_patience);
    if (!shown) {
        const std::string shot = "page_window_bench_" + name + ".png";
        display.save_png(screen.root(), shot);
        std::fprintf(stderr, "%s never showed the page; the screen is in %s\n", name.c_str(),
                     shot.c_str());
        return std::nullopt;
    }
    std::this_thread::sleep_for(2s);  // start-up work settles
    figures_t figures;
    count_frames(shown->pid, screen, shown->origin, settings.frame_time, figures);
    // What was measured, to look at.
    display.save_png(screen.root(), "page_window_bench_" + name + ".png");
    figures.moving = time_clicks(screen, shown->origin, settings.clicks);
    const bool stood_still = stop_animation(screen, shown->origin);
    if (stood_still) {
        figures.still = time_clicks(screen, shown->origin, settings.clicks);
    }
    bench::stop_process(shown->pid);
    if (!stood_still) {
        std::fprintf(stderr, "%s's page did not stop moving at the key\n", name.c_str());
        return std::nullopt;
    }
    if (!page::wait_gone(screen, 10s)) {
        std::fprintf(stderr, "%s's window stays on the screen\n", name.c_str());
        return std::nullopt;
    }
    return figures;
}

// Frames per second headless Chromium's screencast alone delivers for the page to a client that
// only acknowledges them (SCREENCAST_ALONE_SCRIPT, run with node): the most any screencast client
// can show. -1 when the script cannot run.
double screencast_alone(const std::string& url, std::chrono::seconds length) {
    const std::string command = std::string("node ") + SCREENCAST_ALONE_SCRIPT + " '" + url + "' " +
                                std::to_string(page::width) + " " + std::to_string(page::height) +
                                " " + std::to_string(length.count()) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    pclose(pipe);
    const auto colon = output.find("\"frames_per_second\":");
    return colon == std::string::npos ? -1
                                      : std::atof(output.c_str() + output.find(':', colon) + 1);
}

void print_row(const char* name, const figures_t& figures) {
    std::printf("  %-9s %8.1f %9.1f %14.1f %16.1f %15.1f %7d\n", name, figures.window_fps,
                figures.page_fps, figures.cpu_ms_per_frame, figures.moving.median_ms,
                figures.still.median_ms, figures.moving.missed + figures.still.missed);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <skivora program> [rounds] [seconds of frames] [clicks]\n",
                     argv[0]);
        return 2;
    }
    settings_t settings;
    settings.rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : settings.rounds;
    settings.frame_time = std::chrono::seconds(argc > 3 ? std::max(1, std::atoi(argv[3])) : 10);
    settings.clicks = argc > 4 ? std::max(1, std::atoi(argv[4])) : settings.clicks;

    e2e::test_display_options_t options;
    options.width = screen_width;
    options.height = screen_height;
    e2e::test_display_t display(options);
    const bench::screen_probe_t screen(display.name());
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(screen.connection(), &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "the test display has no XTest\n");
        return 1;
    }
    e2e::loopback_http_server_t server;
    server.set("/animated.html", {200, "text/html", page::html()});
    const std::string url = server.url("/animated.html");

    e2e::client_install_t install{std::filesystem::path(argv[1])};
    install.display = display.name();
    install.dir.write("config/config.ini", "[config]\nurl=" + url + "\n");
    const auto skivora = [&install] { return install.start({"--update", "--update"}); };
    // Chromium's window where the client puts its main window: centred, the page's size.
    const bench::window_place_t place{(screen_width - page::width) / 2,
                                      (screen_height - page::height) / 2, page::width,
                                      page::height};
    std::unique_ptr<bench::chromium_app_t> chromium;
    const auto chromium_app = [&] {
        chromium = std::make_unique<bench::chromium_app_t>(display, url, place);
        return chromium->pid();
    };

    std::printf("animated %dx%d page; %lld s of frames and %d clicks per window per round\n",
                page::width, page::height, static_cast<long long>(settings.frame_time.count()),
                settings.clicks);
    std::vector<double> our_fps, their_fps, our_cpu, their_cpu, alone_fps;
    std::vector<double> our_click, their_click, our_still_click, their_still_click;
    for (int round = 1; round <= settings.rounds; ++round) {
        const std::string load_before = bench::load_average();
        const auto ours = measure("skivora", skivora, screen, settings, display);
        const auto theirs = measure("chromium", chromium_app, screen, settings, display);
        chromium.reset();
        if (!ours || !theirs) {
            return 1;
        }
        const double alone = screencast_alone(url, settings.frame_time);
        std::printf("round %d (load average %s before, %s after)\n", round, load_before.c_str(),
                    bench::load_average().c_str());
        std::printf("  %-9s %8s %9s %14s %16s %15s %7s\n", "", "frames/s", "page fps",
                    "cpu ms/frame", "click ms moving", "click ms still", "missed");
        print_row("skivora", *ours);
        print_row("chromium", *theirs);
        std::printf(
            "  screencast alone (headless Chromium, frames acknowledged, nothing "
            "else): %.1f frames/s\n",
            alone);
        alone_fps.push_back(alone);
        our_fps.push_back(ours->window_fps);
        their_fps.push_back(theirs->window_fps);
        our_click.push_back(ours->moving.median_ms);
        their_click.push_back(theirs->moving.median_ms);
        our_still_click.push_back(ours->still.median_ms);
        their_still_click.push_back(theirs->still.median_ms);
        our_cpu.push_back(ours->cpu_ms_per_frame);
        their_cpu.push_back(theirs->cpu_ms_per_frame);
    }
    const double fps_ratio = bench::median(our_fps) / bench::median(their_fps);
    std::printf(
        "median frames/s on the screen: skivora %.1f, chromium %.1f, ratio %.2f "
        "(goal at least 0.95: %s)\n",
        bench::median(our_fps), bench::median(their_fps), fps_ratio,
        fps_ratio >= 0.95 ? "met" : "not met");
    std::printf("median frames/s of the screencast alone: %.1f, ratio to chromium %.2f\n",
                bench::median(alone_fps), bench::median(alone_fps) / bench::median(their_fps));
    for (const auto& [what, ours, theirs] :
         {std::tuple{"moving", &our_click, &their_click},
          std::tuple{"still", &our_still_click, &their_still_click}}) {
        const double ratio = bench::median(*ours) / bench::median(*theirs);
        std::printf(
            "median click to pixels, page %s: skivora %.1f ms, chromium %.1f ms, ratio "
            "%.2f (goal at most 1.20: %s)\n",
            what, bench::median(*ours), bench::median(*theirs), ratio,
            ratio <= 1.2 ? "met" : "not met");
    }
    const double cpu_ratio = bench::median(our_cpu) / bench::median(their_cpu);
    std::printf(
        "median processor time per frame on the screen: skivora %.1f ms, chromium "
        "%.1f ms, ratio %.2f (goal at most 1.10: %s)\n",
        bench::median(our_cpu), bench::median(their_cpu), cpu_ratio,
        cpu_ratio <= 1.1 ? "met" : "not met");
    return 0;
}
