/*
 * Checks fetch_with_retry against scripted servers. It must make at most three attempts, report
 * the last attempt's error, map a refused connection to its code, and stop at the first success.
 * Counts of connections show how many attempts were made.
 */
#include "net/fetch_with_retry.hpp"

#include <gtest/gtest.h>

#include "foundation/text_conversion.hpp"
#include "net/http_error.hpp"
#include "tests/net_http/scripted_server.hpp"

namespace {

using test::scripted_reply_t;
using test::scripted_server_t;

TEST(fetch_with_retry, three_attempts_then_the_third_error) {
    // Every attempt gets a different status, so the error shows which attempt it came from.
    scripted_server_t server([](const std::string&, int connection) {
        // Attempts 1 and 2 get 500 and attempt 3 gets 503. The 503 text in the error therefore
        // proves it is the third attempt's error.
        const int status = connection == 3 ? 503 : 500;
        return scripted_reply_t{scripted_server_t::answer(status, "Failed", "")};
    });
    try {
        http::fetch_with_retry(tovik::utf8_to_wide(server.url("/update.xml")));
        ADD_FAILURE() << "no error after three failures";
    } catch (const http::http_error_t& error) {
        EXPECT_EQ(error.message(), "503 Service Unavailable");
    }
    // Exactly three connections: no fourth attempt follows the third failure.
    EXPECT_EQ(server.connections(), 3);
}

TEST(fetch_with_retry, unreachable_server_reports_cannot_connect) {
    int port = 0;
    {
        // The server closes when this block ends, so nothing listens on the port afterwards.
        scripted_server_t gone([](const std::string&, int) { return scripted_reply_t{}; });
        port = gone.port();
    }
    try {
        http::fetch_with_retry(L"http://127.0.0.1:" + std::to_wstring(port) + L"/x");
        ADD_FAILURE() << "no error from a closed port";
    } catch (const http::http_error_t& error) {
        EXPECT_EQ(error.code(), 12029) << error.what();
    }
}

TEST(fetch_with_retry, stops_at_the_first_success) {
    scripted_server_t server([](const std::string&, int connection) {
        if (connection == 1) {
            // The first connection is closed with no reply, a transfer failure that must lead to a
            // retry.
            return scripted_reply_t{"", {}, true};
        }
        return scripted_reply_t{scripted_server_t::answer(200, "OK", "manifest")};
    });
    const auto body = http::fetch_with_retry(tovik::utf8_to_wide(server.url("/m.xml")));
    EXPECT_EQ(std::string(body.begin(), body.end()), "manifest");
    // Two connections: the retry after the failed first attempt succeeds and no more attempts
    // follow.
    EXPECT_EQ(server.connections(), 2);
}

}  // namespace
