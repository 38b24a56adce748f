// Lines per second through one logging channel into its daily file, against spdlog's basic file
// sink writing the same lines with the same line format, in the same run.
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "foundation/exe_dir.hpp"
#include "foundation/log_format.hpp"
#include "foundation/per_day_file.hpp"

namespace {

constexpr int lines_per_round = 200'000;
constexpr int rounds = 5;

// Best of several rounds, in lines per second.
double measure(const std::function<void(int)>& write_line, const std::function<void()>& flush) {
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < lines_per_round; ++i) {
            write_line(i);
        }
        flush();
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::max(best, lines_per_round / elapsed.count());
    }
    return best;
}

}  // namespace

int main() {
    auto dir = std::filesystem::temp_directory_path() / "skivora-log-bench";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    tovik::set_exe_dir(dir);

    task::scheduler_t scheduler(nullptr);
    auto channel = std::make_shared<logger::logger_t>(false, logger::system_now);
    logger::log_fn_t log = logger::make_log_fn(channel);
    logger::sink::per_day_file_t file(channel, scheduler);
    file.start("bench");
    double ours = measure(
        [&](int i) {
            log_format(log, logger::level_t::info, "player delay=%d ms from %s", i, "peer");
        },
        [&] { file.flush(); });

    auto spd = spdlog::basic_logger_mt("bench", (dir / "spdlog.log").string());
    spd->set_pattern("[%Y-%m-%d %H:%M:%S] [%l] %v");
    double peer = measure([&](int i) { spd->info("player delay={} ms from {}", i, "peer"); },
                          [&] { spd->flush(); });

    std::printf("skivora channel : %12.0f lines/s\n", ours);
    std::printf("spdlog file sink: %12.0f lines/s\n", peer);
    std::printf("ratio skivora/spdlog: %.2f\n", ours / peer);
    std::filesystem::remove_all(dir);
    return 0;
}
