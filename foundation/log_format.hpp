#pragma once
// printf-like logging: every "%x" placeholder takes the next argument whatever its type,
// "%%" writes one "%".
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/logger.hpp"

namespace logger::detail {

// Copies text up to the next placeholder into out and consumes it; false when the text ended.
bool copy_to_placeholder(std::ostringstream& out, std::string_view& text);

inline void format_rest(std::ostringstream& out, std::string_view& text) {
    if (copy_to_placeholder(out, text)) {
        throw std::runtime_error("invalid format string: missing arguments");
    }
}

template <class First, class... Rest>
void format_rest(std::ostringstream& out, std::string_view& text, const First& first,
                 const Rest&... rest) {
    if (!copy_to_placeholder(out, text)) {
        return;  // arguments left over are ignored
    }
    out << first;
    format_rest(out, text, rest...);
}

}  // namespace logger::detail

template <class... Args>
std::string format_log_text(std::string_view format, const Args&... args) {
    // One stream per thread: building a stream costs more than most messages.
    thread_local std::ostringstream out;
    out.str({});
    out.clear();
    try {
        logger::detail::format_rest(out, format, args...);
    } catch (...) {
        out.str({});
        throw;
    }
    return out.str();
}

template <class... Args>
void log_format(const logger::log_fn_t& log, logger::level_t level, std::string_view format,
                const Args&... args) {
    if (log) {
        log(level, format_log_text(format, args...));
    }
}
