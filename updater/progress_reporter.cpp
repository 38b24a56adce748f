/*
 * Turns progress reports into log lines and, when a terminal is given, into a one-line bar redrawn
 * in place. The reporter keeps three pieces of state. The last kind sets the log level, and the
 * last status text is kept because some reports bring none. The last drawn line lets identical
 * redraws be skipped.
 */
#include "updater/progress_reporter.hpp"

#include <unistd.h>

#include <algorithm>

#include "foundation/log_format.hpp"
#include "updater/auto_updater.hpp"

namespace tovik {
namespace {

constexpr std::size_t bar_width = 40;

}  // namespace

std::uint32_t progress_percent(std::uint8_t kind, std::uint32_t done, std::uint32_t total) {
    if (total == 0) {
        // With nothing to count, only a finished report shows as complete.
        return kind == progress_kind::finished ? 100 : 0;
    }
    // done is clamped to total and multiplied in 64 bits, so done*100 cannot overflow; 3 of 8
    // gives 300/8 = 37.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(done, total) * 100 / total);
}

std::string progress_status_text(std::uint8_t kind, std::uint32_t done) {
    switch (kind) {
        case progress_kind::checking:
            return done == 0 ? "" : "正在启动...";
        case progress_kind::downloading:
        case progress_kind::replacing:
            return "正在更新...";
        case progress_kind::finished:
            return "更新完成！";
        case progress_kind::failed:
            return "升级失败！";
        default:
            return "";
    }
}

std::string progress_bar_line(std::uint32_t percent, const std::string& status, std::size_t width) {
    percent = std::min<std::uint32_t>(percent, 100);
    // Truncates: width 40 at 37% gives 1480/100 = 14 filled marks.
    std::size_t filled = width * percent / 100;
    std::string number = std::to_string(percent) + "%";
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "] " +
           std::string(4 - number.size(), ' ') + number + " " + status;
}

progress_reporter_t::progress_reporter_t(logger::log_fn_t log, std::FILE* terminal)
    : log_(std::move(log)), terminal_(terminal) {}

void progress_reporter_t::operator()(std::uint8_t kind, std::uint32_t done, std::uint32_t total) {
    bool final_state = kind == progress_kind::finished || kind == progress_kind::failed;
    // A change of stage is worth a line in every log; each step only in a debug log.
    logger::level_t level =
        kind != last_kind_ || final_state ? logger::level_t::info : logger::level_t::debug;
    log_format(log_, level, "progress[%s] %s/%s", static_cast<int>(kind), done, total);
    last_kind_ = kind;
    if (std::string status = progress_status_text(kind, done); !status.empty()) {
        status_ = status;
    }
    if (!terminal_) {
        return;
    }
    std::string line = progress_bar_line(progress_percent(kind, done, total), status_, bar_width);
    // Only redraw what changed, so thousands of steps do not flood the terminal.
    if (line != last_line_) {
        // \r returns to the line start and \033[K erases what a longer earlier line left behind.
        std::fprintf(terminal_, "\r%s\033[K", line.c_str());
        last_line_ = line;
    }
    if (final_state) {
        // Ends the bar's line so later output starts on a fresh one.
        std::fputc('\n', terminal_);
    }
    std::fflush(terminal_);
}

std::FILE* progress_terminal() {
    return isatty(STDERR_FILENO) ? stderr : nullptr;
}

}  // namespace tovik
