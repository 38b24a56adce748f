/*
 * Checks format_log_text, which fills each %-conversion with the next argument whatever its type
 * and the letter after %. It also checks log_format, which passes the filled text to a log
 * function at the given level.
 */
#include "foundation/log_format.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(LogFormat, PlacesArgumentsWhateverTheirType) {
    // %u takes 3.5 and prints it as 3.5: the letter does not decide the conversion.
    EXPECT_EQ(format_log_text("a=%s b=%d c=%u", "x", 2, 3.5), "a=x b=2 c=3.5");
    EXPECT_EQ(format_log_text("100%% done"), "100% done");
    EXPECT_EQ(format_log_text("%d%%", 50), "50%");
    // Arguments beyond the conversions are dropped.
    EXPECT_EQ(format_log_text("%s and %s", std::string("one"), 2, "ignored"), "one and 2");
    EXPECT_EQ(format_log_text("tail %s %% %%", 1), "tail 1 % %");
    // A lone % at the end is kept as is.
    EXPECT_EQ(format_log_text("trailing %"), "trailing %");
}

// Returns the runtime_error message the call throws, or "no exception".
std::string missing_argument_error(const std::function<void()>& format) {
    try {
        format();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no exception";
}

TEST(LogFormat, MissingArgumentThrows) {
    const std::string expected = "invalid format string: missing arguments";
    EXPECT_EQ(missing_argument_error([] { format_log_text("%s %s", 1); }), expected);
    EXPECT_EQ(missing_argument_error([] { format_log_text("%d"); }), expected);
    // "%x" counts as a conversion that needs an argument.
    EXPECT_EQ(missing_argument_error([] { format_log_text("50%x"); }), expected);
}

TEST(LogFormat, ReachesTheChannel) {
    std::vector<std::pair<logger::level_t, std::string>> lines;
    logger::log_fn_t log = [&](logger::level_t level, const std::string& text) {
        lines.emplace_back(level, text);
    };
    log_format(log, logger::level_t::warning, "wait for netcard init [state=%d]", 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, logger::level_t::warning);
    EXPECT_EQ(lines[0].second, "wait for netcard init [state=1]");
}

}  // namespace
