#include "client/player/player_log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "foundation/log_format.hpp"
#include "foundation/whole_file.hpp"

namespace tovik::player {
namespace {

constexpr std::size_t records_examined = 11;
constexpr std::time_t window_seconds = 10;
// The log's end is read in growing pieces until it holds the records examined; a log without
// record separators is not read further than the largest piece.
constexpr std::size_t first_tail_bytes = 64 * 1024;
constexpr std::size_t largest_tail_bytes = 1024 * 1024;

struct record_t {
    std::string time_text;
    std::time_t time = 0;
    std::string level;
    std::string info;
};

std::optional<record_t> parse_record(std::string_view line) {
    const auto open = line.find('[');
    const auto close = line.find(']');
    const auto dot = line.find('.');
    if (open == std::string_view::npos || close == std::string_view::npos ||
        dot == std::string_view::npos || close < open || dot < open) {
        return std::nullopt;
    }
    std::tm fields{};
    const std::string stamp(line.substr(open + 1, dot - open - 1));
    const char* end = ::strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &fields);
    if (end == nullptr || *end != '\0') {
        return std::nullopt;  // no time value to compare with
    }
    fields.tm_isdst = -1;
    record_t record;
    record.time_text = std::string(line.substr(open + 1, close - open - 1));
    record.time = std::mktime(&fields);
    const auto last_open = line.rfind('[');
    const auto last_close = line.rfind(']');
    if (last_close > last_open) {
        record.level = std::string(line.substr(last_open + 1, last_close - last_open - 1));
    }
    for (char c : line.substr(last_close + 1)) {
        if (c != '\n') {
            record.info.push_back(c == '\t' ? ' ' : c);
        }
    }
    return record;
}

// Calls take(record) for the records of text from the last one backwards, up to the number
// examined; returns how many it met.
template <class Take>
std::size_t walk_records_backwards(std::string_view text, Take take) {
    std::size_t examined = 0;
    std::size_t end = text.size();
    while (examined < records_examined) {
        const auto start = end == 0 ? std::string_view::npos : text.rfind('\r', end - 1);
        const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
        if (auto record = parse_record(text.substr(from, end - from))) {
            ++examined;
            take(*record);
        }
        if (start == std::string_view::npos) {
            break;
        }
        end = start;
    }
    return examined;
}

// The end of the log that holds its last records, from a record's start. Only regular files
// are read: a FIFO or device at the path would block or never end.
std::string read_log_tail(const std::filesystem::path& file, std::error_code& error) {
    const unique_fd_t owned = open_regular_file(file);
    const int fd = owned.get();
    struct stat status {};
    if (!owned || ::fstat(fd, &status) != 0) {
        error.assign(errno, std::generic_category());
        return {};
    }
    std::string tail;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    for (std::size_t want = first_tail_bytes;; want *= 4) {
        want = std::min(want, largest_tail_bytes);
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(want, size));
        const std::uint64_t offset = size - length;
        tail.resize(length);
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n =
                ::pread(fd, tail.data() + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;  // shrunk meanwhile: what was read is what there is
            }
            done += static_cast<std::size_t>(n);
        }
        tail.resize(done);
        if (offset > 0) {
            // The piece before the first separator may be the end of a longer record.
            const auto separator = tail.find('\r');
            tail.erase(0, separator == std::string::npos ? tail.size() : separator + 1);
        }
        if (offset == 0 || want == largest_tail_bytes ||
            walk_records_backwards(tail, [](const record_t&) {}) >= records_examined) {
            break;
        }
    }
    return tail;
}

}  // namespace

Json::Value parse_player_log(std::string_view text) {
    std::map<std::string, record_t> entries;
    std::optional<std::time_t> newest;
    walk_records_backwards(text, [&](const record_t& record) {
        if (!newest) {
            newest = record.time;
        }
        if (record.time <= *newest && *newest - record.time <= window_seconds) {
            entries.try_emplace(record.time_text, record);
        }
    });
    Json::Value list(Json::arrayValue);
    for (const auto& [time_text, record] : entries) {
        Json::Value entry(Json::objectValue);
        entry["time"] = record.time_text;
        entry["level"] = record.level;
        entry["info"] = record.info;
        list.append(entry);
    }
    return list;
}

Json::Value read_player_log(const std::filesystem::path& log_file,
                            const std::filesystem::path& working_copy,
                            const logger::log_fn_t& log) {
    log_format(log, logger::level_t::debug, "copy file：%s->%s", log_file.string(),
               working_copy.string());
    // Only the log's end goes to the working copy: a large log copied whole for every event
    // would cost more than the event is worth.
    std::error_code error;
    const std::string tail = read_log_tail(log_file, error);
    if (!error && !write_whole_file(working_copy, tail)) {
        error = std::make_error_code(std::errc::io_error);
    }
    if (error) {
        log_format(log, logger::level_t::error, "copy file failed：%s", error.message());
        return Json::Value(Json::arrayValue);
    }
    return parse_player_log(tail);
}

Json::Value player_log_event(const Json::Value& entries) {
    Json::Value event(Json::objectValue);
    event["type"] = "log_info";
    event["ips"] = entries;
    return event;
}

}  // namespace tovik::player
