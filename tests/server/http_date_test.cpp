/*
 * Tests that parse_http_date accepts the three date forms HTTP allows and rejects a wrong zone,
 * month, day or hour, free text and an empty string. It also checks format_http_date's output in
 * the first form and a round trip through both functions.
 */
#include "client/server/http_date.hpp"

#include <gtest/gtest.h>

namespace {

using tovik::server::format_http_date;
using tovik::server::parse_http_date;

TEST(http_date, three_forms_and_nonsense) {
    const std::time_t expected = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", true},
        {"Sunday, 06-Nov-94 08:49:37 GMT", true},
        {"Sun Nov  6 08:49:37 1994", true},
        {"Sun, 06 Nov 1994 08:49:37 UTC", false},
        {"Sun, 06 Xyz 1994 08:49:37 GMT", false},
        {"Sun, 36 Nov 1994 08:49:37 GMT", false},
        {"Sun, 06 Nov 1994 28:49:37 GMT", false},
        {"yesterday", false},
        {"", false},
    };
    // Only valid texts have their value compared, so an invalid text that parsed anyway is
    // reported once, through has_value.
    for (const auto& entry : cases) {
        const auto parsed = parse_http_date(entry.text);
        EXPECT_EQ(parsed.has_value(), entry.valid) << entry.text;
        if (entry.valid && parsed) {
            EXPECT_EQ(*parsed, expected) << entry.text;
        }
    }
    EXPECT_EQ(format_http_date(expected), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(parse_http_date(format_http_date(1765500000)), 1765500000);
}

}  // namespace
