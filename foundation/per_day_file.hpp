#pragma once
// A channel's daily log file log/<channel>-YYYYMMDD.log beside the executable: rotated at
// local midnight, flushed every 10 seconds, capped at 10 MiB a day.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/logger.hpp"
#include "foundation/scheduler.hpp"
#include "foundation/unique_fd.hpp"

namespace logger::sink {

// Lines stop for the rest of the day once the file on disk is larger than this.
inline constexpr std::uintmax_t max_file_bytes = 10 * 1024 * 1024;

// An append-only file with its own buffer, so its size on disk is known without asking.
class file_t {
public:
    explicit file_t(std::filesystem::path path);
    ~file_t();
    file_t(const file_t&) = delete;
    file_t& operator=(const file_t&) = delete;

    // Appends the line unless the file is missing or already over the cap.
    void write(const std::string& line);
    void flush();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    tovik::unique_fd_t fd_;
    std::uintmax_t disk_size_ = 0;
    std::string buffer_;
};

class per_day_file_t {
public:
    per_day_file_t(std::shared_ptr<logger_t> channel, task::scheduler_t& scheduler,
                   clock_fn_t clock = system_now);
    // Opens today's file, registers the line sink and schedules rotation and flushing.
    void start(const std::string& channel_name);
    // Flushes what is buffered (also done every 10 seconds).
    void flush();

private:
    struct impl;
    std::shared_ptr<impl> impl_;
};

// The local midnight that starts the day after the given time.
std::chrono::system_clock::time_point next_local_midnight(
    std::chrono::system_clock::time_point now);

}  // namespace logger::sink
