/*
 * Checks the two lookup tables behind http_error_t and the messages and codes its two factories
 * build. A code found in the error table gives "Win32 Error(N) text". A missing code gives "Win32
 * Error(N) : " followed by the system text. A status gives its status line, or an empty message
 * when it has no row. Status errors carry code 0, and copies keep both message and code.
 */
#include "net/http_error.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(http_error, tables_hold_every_row) {
    // Row counts pin the tables' sizes, so a dropped or duplicated row is caught.
    EXPECT_EQ(http::winhttp_error_texts().size(), 52u);
    EXPECT_EQ(http::status_line_texts().size(), 42u);
    EXPECT_EQ(http::status_line_texts().count(306), 0u);
    // rbegin gives the highest key, so 505 is the largest status in the ordered table, and 306 has
    // no row.
    EXPECT_EQ(http::status_line_texts().rbegin()->first, 505);
}

TEST(http_error, rows_read_as_documented) {
    const struct {
        std::int32_t code;
        const char* text;
    } rows[] = {
        {12001, "Obsolete; no longer used."},
        {12154, "Obsolete; no longer used."},
        {12155, "Obsolete; no longer used."},
        {12172, "Obsolete; no longer used."},
        // The last row for this code wins.
        {12044,
         "Returned by WinHttpReceiveResponse when the server requests client authentication"},
        {12006, "The URL specified a scheme other than \"http:\" or \"https:\"."},
        {12029, "Returned if connection to the server failed."},
        {12002, "The request has timed out."},
        {122,
         "The size, in bytes, of the buffer supplied to a function was insufficient to "
         "contain the returned data."},
    };
    for (const auto& row : rows) {
        // at() throws for a missing code, so each listed code must be present.
        EXPECT_EQ(http::winhttp_error_texts().at(row.code), row.text) << row.code;
    }
}

TEST(http_error, messages_from_codes_and_statuses) {
    const struct {
        http::http_error_t error;
        std::string message;
        std::int32_t code;
    } cases[] = {
        {http::http_error_t::from_system_error(12006),
         "Win32 Error(12006) The URL specified a scheme other than \"http:\" or \"https:\".",
         12006},
        // Not in the table and unknown to the system: the system text is left out.
        {http::http_error_t::from_system_error(12003), "Win32 Error(12003) : ", 12003},
        {http::http_error_t::from_system_error(ECONNREFUSED),
         "Win32 Error(" + std::to_string(ECONNREFUSED) + ") : " + std::strerror(ECONNREFUSED),
         ECONNREFUSED},
        {http::http_error_t::from_status(404), "404 Not Found", 0},
        {http::http_error_t::from_status(200), "200 OK", 0},
        {http::http_error_t::from_status(1), "The response's status line was malformed.", 0},
        {http::http_error_t::from_status(429), "", 0},
        {http::http_error_t::from_status(308), "", 0},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(entry.error.what(), entry.message);
        EXPECT_EQ(entry.error.code(), entry.code) << entry.message;
        // The copy must keep both the message and the code.
        const http::http_error_t copy = entry.error;
        EXPECT_EQ(copy.message(), entry.message);
        EXPECT_EQ(copy.code(), entry.code);
    }
}

}  // namespace
