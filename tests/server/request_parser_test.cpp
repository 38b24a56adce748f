/*
 * Tests parse_request on request heads: whether a buffer holds a complete, an incomplete or a
 * malformed head, which fields a complete head yields, and when the request asks to keep the
 * connection open.
 */
#include "client/server/request_parser.hpp"

#include <gtest/gtest.h>

namespace {

using tovik::server::parse_request;
using tovik::server::parse_result_t;
using tovik::server::request_t;

// A blank line ends the head, with CRLF or bare LF, and one leading empty line is tolerated;
// without that blank line the result is incomplete, even for an empty buffer. Malformed request
// lines, bad header names, values with control bytes, folded lines, and an empty, non-numeric,
// repeated or too large Content-Length all give bad.
TEST(parse_request, results_for_heads) {
    const struct {
        std::string data;
        parse_result_t result;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", parse_result_t::complete},
        {"GET / HTTP/1.1\n\n", parse_result_t::complete},
        {"\r\nGET / HTTP/1.1\r\n\r\n", parse_result_t::complete},
        {"GET / HTTP/1.1\r\nHost: a\r\n", parse_result_t::incomplete},
        {"GET / HTTP/1.1", parse_result_t::incomplete},
        {"", parse_result_t::incomplete},
        {"GET /\r\n\r\n", parse_result_t::bad},
        {"GET  / HTTP/1.1\r\n\r\n", parse_result_t::bad},
        {"GET / HTTP/2.0\r\n\r\n", parse_result_t::bad},
        {"GET / HTTP/1.1x\r\n\r\n", parse_result_t::bad},
        {"G(T / HTTP/1.1\r\n\r\n", parse_result_t::bad},
        {"GET /a\x01 HTTP/1.1\r\n\r\n", parse_result_t::bad},
        {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", parse_result_t::bad},
        {"GET / HTTP/1.1\r\nA: b\r\n folded\r\n\r\n", parse_result_t::bad},
        {"GET / HTTP/1.1\r\nBad Name: b\r\n\r\n", parse_result_t::bad},
        {"GET / HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", parse_result_t::bad},
        {"GET / HTTP/1.1\r\nContent-Length: \r\n\r\n", parse_result_t::bad},
        {"GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", parse_result_t::bad},
        {"GET / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", parse_result_t::bad},
        {"GET / HTTP/1.1\r\nX: a\x01b\r\n\r\n", parse_result_t::bad},
    };
    for (const auto& entry : cases) {
        request_t request;
        EXPECT_EQ(parse_request(entry.data, request), entry.result) << entry.data;
    }
}

TEST(parse_request, fields_of_a_complete_head) {
    const std::string head =
        "HEAD /html/a.js?v=1 HTTP/1.0\r\ncontent-LENGTH:  5 \r\nConnection: Upgrade, Keep-Alive\r\n"
        "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The body follows the head in the same buffer, so head_size must count the head only and stop
    // before hello.
    const std::string data = head + "hello";
    request_t request;
    ASSERT_EQ(parse_request(data, request), parse_result_t::complete);
    EXPECT_EQ(request.method, "HEAD");
    EXPECT_EQ(request.target, "/html/a.js?v=1");
    EXPECT_EQ(request.minor_version, 0);
    EXPECT_EQ(request.head_size, head.size());
    // The header name matches whatever its letter case, and the spaces around 5 are dropped.
    EXPECT_EQ(request.content_length, 5u);
    EXPECT_TRUE(request.chunked_or_other_coding);
    // Keep-alive is found as one token of a comma list, in any case, and makes keep_alive() true
    // although the version is 1.0.
    EXPECT_TRUE(request.connection_keep_alive);
    EXPECT_FALSE(request.connection_close);
    EXPECT_TRUE(request.keep_alive());
    EXPECT_EQ(request.if_modified_since, "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(parse_request, keep_alive_by_version_and_options) {
    const struct {
        const char* head;
        bool keep_alive;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nConnection: keep-alive, CLOSE\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
    };
    for (const auto& entry : cases) {
        request_t request;
        // Each head must parse as complete before keep_alive() is checked, and ASSERT stops this
        // test at the first one that does not.
        ASSERT_EQ(parse_request(entry.head, request), parse_result_t::complete) << entry.head;
        EXPECT_EQ(request.keep_alive(), entry.keep_alive) << entry.head;
    }
}

}  // namespace
