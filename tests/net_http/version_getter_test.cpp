/*
 * Checks http::version_getter_t, which adds an app_ver parameter carrying its version to a URL,
 * fetches it and returns the body. It logs each answer or failure through the function given at
 * construction. Requests go to a scripted_server_t that records what it receives, and
 * captured_log_t keeps the log lines under a mutex so they can be read back.
 */
#include "net/version_getter.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "tests/net_http/scripted_server.hpp"

namespace {

using test::scripted_reply_t;
using test::scripted_server_t;

struct captured_log_t {
    std::mutex mutex;
    std::vector<std::pair<logger::level_t, std::string>> lines;
    // The returned function captures this, so the captured_log_t must outlive any getter that
    // holds it.
    logger::log_fn_t fn() {
        return [this](logger::level_t level, const std::string& line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(level, line);
        };
    }
};

TEST(version_getter, version_joins_the_query) {
    http::version_getter_t getter(nullptr, "1.0.1.0");
    const struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"http://h/a", "http://h/a?app_ver=1.0.1.0"},
        {"http://h/a?x=1&", "http://h/a?x=1&app_ver=1.0.1.0"},
        {"http://h/a?x=1", "http://h/a?x=1?app_ver=1.0.1.0"},
    };
    // A URL without a query gets "?app_ver=", and one ending in "&" gets "app_ver=" joined
    // straight on.
    for (const auto& entry : cases) {
        EXPECT_EQ(getter.versioned_url(entry.url), entry.expected);
    }
}

TEST(version_getter, requests_carry_the_version_and_log_the_answer) {
    scripted_server_t server([](const std::string&, int) {
        return scripted_reply_t{scripted_server_t::answer(200, "OK", "payload")};
    });
    captured_log_t log;
    http::version_getter_t getter(log.fn(), "2.3.4.5");
    EXPECT_EQ(getter.get(server.url("/notice?k=v&"), 5), "payload");
    // rfind from position 0 is a prefix test: the raw request must start with this request line,
    // with the version joined after the trailing "&".
    EXPECT_EQ(server.requests().at(0).rfind("GET /notice?k=v&app_ver=2.3.4.5 HTTP/1.1\r\n", 0), 0u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, logger::level_t::info);
    // The logged URL is the one passed in, without the app_ver parameter.
    EXPECT_EQ(log.lines[0].second,
              "http get url[" + server.url("/notice?k=v&") + "], ack[payload]");
}

TEST(version_getter, failure_is_logged_and_answers_empty) {
    scripted_server_t server([](const std::string&, int) {
        return scripted_reply_t{scripted_server_t::answer(404, "Not Found", "missing")};
    });
    captured_log_t log;
    http::version_getter_t getter(log.fn(), "1.0.0.0");
    // A 404 yields an empty string rather than the body, and the error line carries both the
    // status code and the reason.
    EXPECT_EQ(getter.get_with_version(server.url("/gone"), 5), "");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, logger::level_t::error);
    EXPECT_EQ(log.lines[0].second,
              "http get url[" + server.url("/gone") + "] error[404 Not Found]");
}

}  // namespace
