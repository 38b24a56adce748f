#pragma once
// Logging channels: a channel filters and formats lines and hands them to its sinks.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace logger {

enum class level_t : std::uint8_t { trace, debug, info, notice, warning, error, critical };

const char* level_name(level_t level);

using log_fn_t = std::function<void(level_t, const std::string&)>;
using line_sink_t = std::function<void(const std::string&)>;
using clock_fn_t = std::function<std::chrono::system_clock::time_point()>;

inline std::chrono::system_clock::time_point system_now() {
    return std::chrono::system_clock::now();
}

class logger_t {
public:
    // Reads the debug switch, [log] level of config/config.ini, once.
    explicit logger_t(clock_fn_t clock = system_now);
    logger_t(bool debug, clock_fn_t clock);

    std::uint32_t add_sink(line_sink_t sink);
    void remove_sink(std::uint32_t id);
    // Filters by level, builds the line and hands it to every sink in ascending id order.
    void write(level_t level, const std::string& message) const;
    bool debug() const { return debug_; }

private:
    using registry_t = std::map<std::uint32_t, line_sink_t>;

    bool debug_;
    clock_fn_t clock_;
    std::atomic<std::uint32_t> next_id_{0};
    std::mutex mutex_;  // serialises changes of the registry
    // Replaced whole on every change, so writers walk the current one without any lock. A
    // replaced registry stays until the channel goes, as a writer may still walk it; changes are
    // few (a file rotation a day).
    std::atomic<const registry_t*> sinks_;
    std::vector<std::unique_ptr<const registry_t>> registries_;
};

// The channel's entry point for its owner.
log_fn_t make_log_fn(std::shared_ptr<logger_t> channel);

// "[%Y-%m-%d %H:%M:%S] [level] message\n" in local time; line breaks inside the message are
// escaped, so one message is always one line.
std::string format_line(std::chrono::system_clock::time_point when, level_t level,
                        const std::string& message);

}  // namespace logger
