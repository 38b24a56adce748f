/*
 * Checks the page push helpers against a recording host. push_to_page turns its fields into a
 * compact JSON object with sorted keys, wraps it in a call of the named page function, and runs
 * that in the browser's main frame; it then reports the script and logs one debug line.
 * call_page_function runs a given text the same way. A browser the host does not know yields false
 * and leaves no script or report.
 */
#include "client/api/page_push.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/api/recording_host.hpp"

namespace {

using line_t = std::pair<logger::level_t, std::string>;

TEST(page_push_test, push_builds_compact_object_and_logs) {
    testing_support::recording_host_t recorder;
    recorder.browsers = {"main"};
    std::vector<line_t> lines;
    const logger::log_fn_t log = [&](logger::level_t level, const std::string& text) {
        lines.emplace_back(level, text);
    };

    EXPECT_TRUE(tovik::push_to_page(recorder.host(), log, "main", tovik::app_callback_function,
                                    {{"type", "localstorage"}, {"key", "mac"}, {"value", "a'b"}}));

    // The log carries the JSON as built, while the script escapes its single quote as \' for the
    // single-quoted argument.
    const std::string json = R"({"key":"mac","type":"localstorage","value":"a'b"})";
    ASSERT_EQ(recorder.page_scripts.size(), 1u);
    EXPECT_EQ(recorder.page_scripts[0].first, "main");
    EXPECT_EQ(recorder.page_scripts[0].second,
              R"(AppCallback('{"key":"mac","type":"localstorage","value":"a\'b"}'))");
    EXPECT_EQ(recorder.reports,
              std::vector<std::string>{"excute_js:" + recorder.page_scripts[0].second});
    EXPECT_EQ(lines, (std::vector<line_t>{{logger::level_t::debug,
                                           "browser_name=main,fun_name=AppCallback,js=" + json}}));
}

TEST(page_push_test, unknown_browser_runs_and_reports_nothing) {
    testing_support::recording_host_t recorder;
    recorder.browsers = {"main"};
    EXPECT_FALSE(tovik::call_page_function(recorder.host(), "hoverball", "to_browser", "x"));
    // Here the log is nullptr and the browser name is unknown, and false comes back with nothing
    // recorded.
    EXPECT_FALSE(tovik::push_to_page(recorder.host(), nullptr, "other", "AppCallback", {}));
    EXPECT_TRUE(recorder.page_scripts.empty());
    EXPECT_TRUE(recorder.reports.empty());
}

TEST(page_push_test, call_page_function_removes_line_feeds) {
    testing_support::recording_host_t recorder;
    recorder.browsers = {"main"};
    // The line feed inside the argument is dropped before the call text is built, giving {"a":1}.
    EXPECT_TRUE(tovik::call_page_function(recorder.host(), "main", "to_browser", "{\"a\":\n1}"));
    ASSERT_EQ(recorder.page_scripts.size(), 1u);
    EXPECT_EQ(recorder.page_scripts[0].second, R"(to_browser('{"a":1}'))");
}

}  // namespace
