/*
 * Implements the logging channel. Sinks live in an immutable registry that add_sink and
 * remove_sink replace by copying under the mutex. write formats each accepted message once with
 * format_line and walks the current registry without a lock.
 */
#include "foundation/logger.hpp"

#include <ctime>

#include "foundation/config.hpp"

namespace logger {
namespace {

// Indexed by level_t's order; a value past the end reads as "unknown".
constexpr const char* level_names[] = {"trace",   "debug", "info",    "notice",
                                       "warning", "error", "critical"};

}  // namespace

const char* level_name(level_t level) {
    auto index = static_cast<std::size_t>(level);
    return index < std::size(level_names) ? level_names[index] : "unknown";
}

logger_t::logger_t(clock_fn_t clock)
    : logger_t(tovik::ini_text_to_bool(
                   tovik::read_ini_value(L"config/config.ini", L"log", L"level", L"0")),
               std::move(clock)) {}

logger_t::logger_t(bool debug, clock_fn_t clock) : debug_(debug), clock_(std::move(clock)) {
    // Starts with an empty registry, so sinks_ is never null when write loads it.
    registries_.push_back(std::make_unique<const registry_t>());
    sinks_ = registries_.back().get();
}

std::uint32_t logger_t::add_sink(line_sink_t sink) {
    // Ids start at 1 and keep rising, so a removed id is not handed out again.
    std::uint32_t id = ++next_id_;
    std::lock_guard lock(mutex_);
    // Copies the current registry. The old one stays in registries_, so a write still walking it
    // remains valid.
    auto next = std::make_unique<registry_t>(*sinks_.load());
    next->emplace(id, std::move(sink));
    sinks_ = next.get();
    registries_.push_back(std::move(next));
    return id;
}

void logger_t::remove_sink(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto next = std::make_unique<registry_t>(*sinks_.load());
    next->erase(id);
    sinks_ = next.get();
    registries_.push_back(std::move(next));
}

void logger_t::write(level_t level, const std::string& message) const {
    if (!debug_ && (level == level_t::trace || level == level_t::debug)) {
        return;
    }
    const std::string line = format_line(clock_(), level, message);
    // Map order hands the line to the sinks by ascending id, and the sinks run with no lock held.
    for (const auto& [id, sink] : *sinks_.load(std::memory_order_acquire)) {
        sink(line);
    }
}

log_fn_t make_log_fn(std::shared_ptr<logger_t> channel) {
    // The function owns the channel, keeping it alive while any copy of the function exists.
    return [channel = std::move(channel)](level_t level, const std::string& message) {
        channel->write(level, message);
    };
}

std::string format_line(std::chrono::system_clock::time_point when, level_t level,
                        const std::string& message) {
    // Formatting local time is costly; lines of the same second share one stamp.
    thread_local std::time_t stamp_second = -1;
    thread_local char stamp[32];
    thread_local std::size_t stamp_length = 0;
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // stamp_second starts at -1, so each thread's first line formats its stamp.
    if (seconds != stamp_second) {
        std::tm local{};
        localtime_r(&seconds, &local);
        stamp_length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        stamp_second = seconds;
    }
    std::string line;
    // The fixed part is "[" plus the 19-character stamp, "] [", up to 8 for "critical", "] " and
    // the newline: 34 characters.
    line.reserve(message.size() + 40);
    line.append("[").append(stamp, stamp_length).append("] [").append(level_name(level));
    line.append("] ");
    // A message's own line breaks are written as the two characters "\n" or "\r", so that no
    // caller (a page's write_log, say) can start a line that looks like one of ours. The text
    // between them is copied a run at a time.
    const char* run = message.data();
    const char* const end = run + message.size();
    for (const char* c = run; c != end; ++c) {
        if (*c == '\n' || *c == '\r') {
            // "a\nb" becomes a, backslash, n, b on one line.
            line.append(run, c).append(*c == '\n' ? "\\n" : "\\r");
            run = c + 1;
        }
    }
    line.append(run, end);
    line.append("\n");
    return line;
}

}  // namespace logger
