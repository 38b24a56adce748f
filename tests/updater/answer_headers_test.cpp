/*
 * Checks two things. answer_headers_t takes raw response header lines one at a time and keeps the
 * ETag, Last-Modified, Content-Range and Accept-Ranges values of the latest answer. range_start
 * reads the first byte offset out of a Content-Range value.
 */
#include "updater/answer_headers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Header names match in any case and values lose surrounding spaces and tabs. The 301 answer's
// ETag is replaced by the one after the 206 status line, and the quotes of an ETag are kept.
TEST(AnswerHeaders, KeepsTheLastAnswersValuesTrimmed) {
    tovik::answer_headers_t headers;
    for (const char* line : {"HTTP/1.1 301 Moved\r\n", "ETag: \"old\"\r\n",
                             "HTTP/1.1 206 Partial\r\n", "content-range:\tbytes 10-19/20 \r\n",
                             "ETag: \"v1\"\r\n", "Last-Modified: Sun, 13 Dec 2026 07:00:00 GMT\r\n",
                             "ACCEPT-RANGES: bytes\r\n", "Content-Length: 10\r\n", "\r\n"}) {
        headers.take(line);
    }
    EXPECT_EQ(headers.content_range, "bytes 10-19/20");
    EXPECT_EQ(headers.etag, "\"v1\"");
    EXPECT_EQ(headers.last_modified, "Sun, 13 Dec 2026 07:00:00 GMT");
    EXPECT_EQ(headers.accept_ranges, "bytes");
}

TEST(AnswerHeaders, ANewStatusLineForgetsTheAnswerBefore) {
    tovik::answer_headers_t headers;
    headers.take("ETag: \"v1\"\r\n");
    headers.take("Accept-Ranges: bytes\r\n");
    headers.take("HTTP/2 200\r\n");
    EXPECT_EQ(headers.etag, "");
    EXPECT_EQ(headers.accept_ranges, "");
}

TEST(AnswerHeaders, AValueWithControlBytesCountsAsAbsent) {
    // It would go back in an If-Range header and could split that request.
    tovik::answer_headers_t headers;
    headers.take(std::string("ETag: \"a\"\rX-Injected: 1\r\n"));
    EXPECT_EQ(headers.etag, "");
    // The explicit length 13 keeps the embedded NUL inside the string.
    headers.take(std::string("ETag: \"a\0b\"\r\n", 13));
    EXPECT_EQ(headers.etag, "");
}

// 18446744073709551615 is the largest 64-bit value and is accepted, even with a * total. One more,
// a negative start, a missing dash or a unit other than bytes gives nullopt.
TEST(AnswerHeaders, RangeStartsAreReadOnlyFromWellFormedRanges) {
    struct range_case_t {
        std::string text;
        std::optional<std::uint64_t> first;
    };
    const std::vector<range_case_t> cases{
        {"bytes 0-9/10", 0},
        {"bytes 524288-1048575/1048576", 524288},
        {"bytes 18446744073709551615-18446744073709551615/*", 18446744073709551615u},
        {"bytes 18446744073709551616-1/2", std::nullopt},  // beyond 64 bits
        {"bytes -1-5/10", std::nullopt},
        {"bytes */10", std::nullopt},
        {"bytes 5", std::nullopt},
        {"bytes ", std::nullopt},
        {"items 0-9/10", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, first] : cases) {
        EXPECT_EQ(tovik::range_start(text), first) << text;
    }
}

}  // namespace
