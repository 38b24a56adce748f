#pragma once
// A channel's daily log file log/<channel>-YYYYMMDD.log beside the executable: rotated at
// local midnight, capped at 10 MiB a day. Each line is in the kernel's hands as soon as it is
// written, so a crash or a kill of the process loses none.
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

// An append-only file. Lines are copied into a shared mapping of the file's next stretch,
// which costs no system call a line and leaves them to the kernel at once. The stretch is
// allocated on disk before it is mapped, so a full disk cannot fault a write; until flush or
// the end, the file ends in the unused part of the stretch (zero bytes), which the next opening
// of the file cuts off after a crash. A file another process holds (flock) is appended to with
// plain writes instead.
class file_t {
public:
    explicit file_t(std::filesystem::path path);
    ~file_t();
    file_t(const file_t&) = delete;
    file_t& operator=(const file_t&) = delete;

    // Appends the line unless the file is missing or already over the cap.
    void write(const std::string& line);
    // Cuts the file to its lines: the unused part of the mapped stretch goes.
    void flush();
    const std::filesystem::path& path() const { return path_; }

private:
    // Maps a stretch that holds size more bytes at end_; false when none can be had.
    bool map_room(std::size_t size);
    void unmap();
    void append(const char* data, std::size_t size);

    std::filesystem::path path_;
    tovik::unique_fd_t fd_;
    bool owner_ = false;            // holds the file's lock, so the mapping is ours to extend
    std::uintmax_t end_ = 0;        // the lines' end: the size on disk, less the unused stretch
    std::uintmax_t size_left_ = 0;  // the file's size as we last made it
    char* stretch_ = nullptr;       // the mapping, from stretch_offset_
    std::uintmax_t stretch_offset_ = 0;
    std::size_t stretch_size_ = 0;
};

class per_day_file_t {
public:
    per_day_file_t(std::shared_ptr<logger_t> channel, task::scheduler_t& scheduler,
                   clock_fn_t clock = system_now);
    // Opens today's file, registers the line sink and schedules rotation and flushing.
    void start(const std::string& channel_name);
    // Cuts the file to its lines (also done every 10 seconds).
    void flush();

private:
    struct impl;
    std::shared_ptr<impl> impl_;
};

// The local midnight that starts the day after the given time.
std::chrono::system_clock::time_point next_local_midnight(
    std::chrono::system_clock::time_point now);

}  // namespace logger::sink
