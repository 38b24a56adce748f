// Lines per second through one logging channel into its daily file, against spdlog's basic file
// sink writing the same lines with the same line format, in the same run. Two figures: lines
// that reach the file (a fresh file each round, under the daily cap), and a steady stream past
// the cap, where the channel drops what spdlog still writes.
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/exe_dir.hpp"
#include "foundation/log_format.hpp"
#include "foundation/per_day_file.hpp"

namespace {

constexpr int rounds = 5;
// About 6 MB of lines: under the daily cap of one file.
constexpr int lines_per_fresh_round = 100'000;
// About 12 MB a round: all but the first round's lines are past the cap.
constexpr int lines_per_steady_round = 200'000;

using writer_fn_t = std::function<void(int)>;
// Makes the writer of one round (its file, its logger) and flushes it when the round ends.
using round_fn_t = std::function<std::pair<writer_fn_t, std::function<void()>>(int round)>;

// Best of several rounds, in lines per second.
double measure(int lines, const round_fn_t& make_round) {
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        auto [write_line, flush] = make_round(round);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < lines; ++i) {
            write_line(i);
        }
        flush();
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::max(best, lines / elapsed.count());
    }
    return best;
}

void print(const char* what, double ours, double peer) {
    std::printf("%s\n", what);
    std::printf("  skivora channel : %12.0f lines/s\n", ours);
    std::printf("  spdlog file sink: %12.0f lines/s\n", peer);
    std::printf("  ratio skivora/spdlog: %.2f\n", ours / peer);
}

}  // namespace

int main() {
    auto dir = std::filesystem::temp_directory_path() / "skivora-log-bench";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    tovik::set_exe_dir(dir);
    task::scheduler_t scheduler(nullptr);

    // Each round's channel and file live until the next round starts.
    std::shared_ptr<logger::sink::per_day_file_t> file;
    logger::log_fn_t log;
    const auto ours_round = [&](const std::string& name) {
        file.reset();  // the last round's file lets go of its lock first
        auto channel = std::make_shared<logger::logger_t>(false, logger::system_now);
        log = logger::make_log_fn(channel);
        file = std::make_shared<logger::sink::per_day_file_t>(channel, scheduler);
        file->start(name);
        return std::make_pair(writer_fn_t([&](int i) {
                                  log_format(log, logger::level_t::info,
                                             "player delay=%d ms from %s", i, "peer");
                              }),
                              std::function<void()>([&] { file->flush(); }));
    };
    std::shared_ptr<spdlog::logger> spd;
    const auto peer_round = [&](const std::string& name) {
        spdlog::drop_all();
        spd = spdlog::basic_logger_mt(name, (dir / (name + ".log")).string());
        spd->set_pattern("[%Y-%m-%d %H:%M:%S] [%l] %v");
        return std::make_pair(
            writer_fn_t([&](int i) { spd->info("player delay={} ms from {}", i, "peer"); }),
            std::function<void()>([&] { spd->flush(); }));
    };

    const double ours_fresh = measure(lines_per_fresh_round, [&](int round) {
        return ours_round("fresh" + std::to_string(round));
    });
    const double peer_fresh = measure(lines_per_fresh_round, [&](int round) {
        return peer_round("spdlog_fresh" + std::to_string(round));
    });
    const double ours_steady =
        measure(lines_per_steady_round, [&](int) { return ours_round("steady"); });
    const double peer_steady =
        measure(lines_per_steady_round, [&](int) { return peer_round("spdlog_steady"); });

    print("lines written (a fresh file each round):", ours_fresh, peer_fresh);
    print("steady stream past the daily cap:", ours_steady, peer_steady);
    file.reset();
    std::filesystem::remove_all(dir);
    return 0;
}
