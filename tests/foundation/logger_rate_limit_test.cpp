#include "foundation/logger_rate_limit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace logger {
namespace {

using line_t = std::pair<level_t, std::string>;

// A burst past the window's lines: the rest is counted, told once the window has passed (by
// tick when no line comes), at the highest level among the dropped lines.
TEST(RateLimit, ABurstWritesAFewLinesThenHowManyWereDropped) {
    std::vector<line_t> lines;
    rate_limit_t limit(
        [&](level_t level, const std::string& text) { lines.emplace_back(level, text); }, 2,
        std::chrono::milliseconds(100));
    const log_fn_t log = limit.log_fn();
    log(level_t::warning, "one");
    log(level_t::warning, "two");
    log(level_t::error, "three");
    log(level_t::warning, "four");
    limit.tick();
    EXPECT_EQ(lines, (std::vector<line_t>{{level_t::warning, "one"}, {level_t::warning, "two"}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    limit.tick();
    log(level_t::info, "next window");
    EXPECT_EQ(lines, (std::vector<line_t>{{level_t::warning, "one"},
                                          {level_t::warning, "two"},
                                          {level_t::error, "\xE2\x80\xA6 2 more dropped"},
                                          {level_t::info, "next window"}}));
}

}  // namespace
}  // namespace logger
