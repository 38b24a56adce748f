// The idle client's processor use over a stretch of time while the stand-in player runs in
// front and the hover-ball watcher looks at it every 100 ms, printed beside the player's own
// use over the same stretch. Goal: the client under 1% of one core.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/support/process_tree.hpp"
#include "tests/e2e/support/client_install.hpp"
#include "tests/e2e/support/test_display.hpp"

namespace {

// Log lines holding part stamped within [from, to] ("[YYYY-MM-DD hh:mm:ss] ..." at the start).
int count_lines_between(const std::string& log, const std::string& part, const std::string& from,
                        const std::string& to) {
    std::istringstream lines(log);
    std::string line;
    int found = 0;
    while (std::getline(lines, line)) {
        if (line.size() > 21 && line.find(part) != std::string::npos) {
            const std::string stamp = line.substr(1, 19);
            found += stamp >= from && stamp <= to ? 1 : 0;
        }
    }
    return found;
}

// The log files' stamp of now, to the second.
std::string stamp_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::stoi(argv[1]) : 60;
    // "without-ball": the pages never open the ball, so the watcher does nothing; the client's
    // own idle cost for comparison.
    const bool with_ball = argc <= 2 || std::string(argv[2]) != "without-ball";
    e2e::test_display_t display;
    e2e::client_install_t install(SKIVORA_PROGRAM);
    // Debug lines on, so that the watcher's passes can be counted; the ball's page is the
    // shipped one's size, a small page that only listens.
    install.dir.write("config/config.ini", "[log]\nlevel=1\n");
    install.dir.write("html/index.html",
                      std::string("<!doctype html><script>") +
                          (with_ball ? "window.ExcuteCpp('pop_wnd', JSON.stringify({wnd_id: "
                                       "'hoverball', osr: true, url: location.origin + "
                                       "'/html/hoverBall.html'}), '');"
                                     : "") +
                          "</script>");
    install.dir.write("html/hoverBall.html",
                      "<!doctype html><body style='background:transparent'><script>"
                      "function to_browser(text) {}</script></body>");

    const pid_t player =
        display.spawn({STANDIN_PLAYER, "--window", "borderless", "--width", "1280", "--height",
                       "720", "--log", (install.dir.path() / "player.log").string()});
    const pid_t client =
        display.spawn({(install.dir.path() / "skivora").string(), "--update", "--update"});
    if (!install.wait_for_log("skivora", with_ball ? "hoverBall.html" : "index.html",
                              std::chrono::seconds(90))) {
        std::cerr << "the client did not load the hover ball's page (another client running?)\n"
                  << install.log("skivora");
        e2e::test_display_t::stop(client);
        e2e::test_display_t::stop(player);
        return 1;
    }
    // Start-up settles: the first page loads, the watcher finds the player.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    display.run({"xdotool", "search", "--class", "SDL_app", "windowactivate"});

    const std::string first_second = stamp_now();
    const double client_before = bench::process_cpu_seconds(client);
    const double player_before = bench::process_cpu_seconds(player);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double client_used = bench::process_cpu_seconds(client) - client_before;
    const double player_used = bench::process_cpu_seconds(player) - player_before;
    const std::string last_second = stamp_now();
    // Lines reach the file on the next flush: wait for it before counting.
    std::this_thread::sleep_for(std::chrono::seconds(11));
    const int passes =
        count_lines_between(install.log("skivora"), "[GW] ", first_second, last_second);

    e2e::test_display_t::stop(client);
    e2e::test_display_t::stop(player);

    const auto percent = [wall](double used) { return 100.0 * used / wall; };
    std::printf("idle over %.1f s, stand-in player borderless in front, %s\n", wall,
                with_ball ? "hover ball open, watcher every 100 ms" : "no hover ball");
    // Whole seconds at both ends: up to one second more than the stretch.
    std::printf("  watcher passes logged: %d (about %.1f per second)\n", passes, passes / wall);
    std::printf("  client (skivora):            %6.3f%% of one core\n", percent(client_used));
    std::printf("  stand-in player (peer):      %6.3f%% of one core\n", percent(player_used));
    if (player_used > 0) {
        std::printf("  client / player: %.2f\n", client_used / player_used);
    }
    std::printf("  goal: client under 1%% of one core: %s\n",
                percent(client_used) < 1.0 ? "met" : "not met");
    return 0;
}
