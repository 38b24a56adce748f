#pragma once
// Shows a client update's progress without a window: every report goes to the log, and on a
// terminal a progress bar with the status text is drawn in place.
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/logger.hpp"

namespace tovik {

// The status text the user sees for a report; empty when the report leaves it unchanged.
std::string progress_status_text(std::uint8_t kind, std::uint32_t done);

// Percent of the range reached, truncated; a finished run with nothing to count is complete.
std::uint32_t progress_percent(std::uint8_t kind, std::uint32_t done, std::uint32_t total);

// One line: the bar of the given width, the percentage and the status text.
std::string progress_bar_line(std::uint32_t percent, const std::string& status, std::size_t width);

class progress_reporter_t {
public:
    // terminal is null when the output is no terminal.
    progress_reporter_t(logger::log_fn_t log, std::FILE* terminal);

    void operator()(std::uint8_t kind, std::uint32_t done, std::uint32_t total);

private:
    logger::log_fn_t log_;
    std::FILE* terminal_;
    int last_kind_ = -1;
    // The text a fresh window starts with.
    std::string status_ = "正在启动...";
    std::string last_line_;
};

// Standard error when it is a terminal, else null.
std::FILE* progress_terminal();

}  // namespace tovik
