/*
 * Drives http_client_t against scripted loopback servers and inspects the raw requests those
 * servers record. The tests cover body framing (content length, chunked, until close, empty),
 * statuses other than 200 turned into errors, the method, target, header order and body on the
 * wire, OPTIONS probes, transfer failures mapped to codes, redirects, a scheme the client refuses,
 * and time-outs. error_of turns an expected throw into a value, so each case can compare message
 * and code.
 */
#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "foundation/text_conversion.hpp"
#include "net/http_error.hpp"
#include "tests/net_http/scripted_server.hpp"

namespace {

using test::scripted_reply_t;
using test::scripted_server_t;

std::wstring wide(const std::string& text) {
    return tovik::utf8_to_wide(text);
}

std::string text_of(const http::bytes_t& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The error a call throws; fails the test when it throws none.
template <class Call>
http::http_error_t error_of(Call call) {
    try {
        call();
    } catch (const http::http_error_t& error) {
        // The error is returned by value, so it can be inspected after the client and the server
        // are gone.
        return error;
    }
    ADD_FAILURE() << "no error thrown";
    // A placeholder after the recorded failure, so callers still receive an error object to
    // compare.
    return http::http_error_t::from_status(0);
}

// A loopback port that nothing listens on.
int closed_port() {
    // The server closes when the function returns, so the port it reports has no listener left.
    scripted_server_t server([](const std::string&, int) { return scripted_reply_t{}; });
    return server.port();
}

TEST(http_client, bodies_are_read_whatever_their_framing) {
    // 300000 bytes is far more than one read, so the until-close case must keep reading until the
    // server closes.
    const std::string big(300000, 'x');
    const struct {
        const char* name;
        std::string reply;
        std::string body;
    } cases[] = {
        {"content length", scripted_server_t::answer(200, "OK", "hello"), "hello"},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n "
         "world\r\n0\r\n\r\n",
         "hello world"},
        {"until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big, big},
        {"empty", scripted_server_t::answer(200, "OK", ""), ""},
    };
    for (const auto& entry : cases) {
        scripted_server_t server(
            [&](const std::string&, int) { return scripted_reply_t{entry.reply}; });
        http::http_client_t client(wide(server.url("/file")), http::method_get);
        EXPECT_EQ(text_of(client.perform({}, {})), entry.body) << entry.name;
    }
}

TEST(http_client, statuses_other_than_200_throw_their_text) {
    const struct {
        int status;
        const char* reason;
        const char* message;
    } cases[] = {
        {404, "Not Found", "404 Not Found"},
        {429, "Too Many Requests", ""},
        {500, "Internal Server Error", "500 Internal Server Error"},
        {204, "No Content", "204 No Content"},
    };
    for (const auto& entry : cases) {
        scripted_server_t server([&](const std::string&, int) {
            return scripted_reply_t{scripted_server_t::answer(entry.status, entry.reason, "body")};
        });
        http::http_client_t client(wide(server.url("/")), http::method_get);
        const auto error = error_of([&] { client.perform({}, {}); });
        EXPECT_EQ(error.message(), entry.message) << entry.status;
        // Errors from statuses carry code 0, unlike transfer failures.
        EXPECT_EQ(error.code(), 0);
    }
}

TEST(http_client, request_carries_method_target_headers_in_order_and_body) {
    scripted_server_t server([](const std::string&, int) {
        return scripted_reply_t{scripted_server_t::answer(200, "OK", "done")};
    });
    // Any non-zero selector means POST.
    http::http_client_t client(wide(server.url("/api/report?id=7")), 9);
    EXPECT_EQ(client.method(), http::method_post);
    const std::string body(5000, 'b');
    EXPECT_EQ(text_of(client.perform({{L"X-Zeta", L"last"}, {L"X-Alpha", L"first"}}, body)),
              "done");

    const auto request = server.requests().at(0);
    // rfind at position 0 checks the request line is a prefix, with the path and query unchanged.
    EXPECT_EQ(request.rfind("POST /api/report?id=7 HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("User-Agent: A WinHTTP download Program/1.0\r\n"), std::string::npos);
    const auto alpha = request.find("X-Alpha: first\r\n");
    const auto zeta = request.find("X-Zeta: last\r\n");
    ASSERT_NE(alpha, std::string::npos);
    ASSERT_NE(zeta, std::string::npos);
    // X-Alpha appears before X-Zeta although they were passed the other way round, so the sent
    // order does not follow argument order.
    EXPECT_LT(alpha, zeta);
    // With no Expect header, the 5000-byte body follows the headers at once, and it must be the
    // last bytes of the request.
    EXPECT_EQ(request.find("Expect:"), std::string::npos);
    EXPECT_EQ(request.substr(request.size() - body.size()), body);
}

TEST(http_client, probe_succeeds_on_204_only) {
    const struct {
        std::string reply;
        bool succeeds;
        const char* message;
    } cases[] = {
        {"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", true, ""},
        {scripted_server_t::answer(200, "OK", "pong"), false, "200 OK"},
        {scripted_server_t::answer(404, "Not Found", ""), false, "404 Not Found"},
    };
    for (const auto& entry : cases) {
        scripted_server_t server(
            [&](const std::string&, int) { return scripted_reply_t{entry.reply}; });
        http::http_client_t client(wide(server.url("/ping")), http::method_get);
        if (entry.succeeds) {
            // Only 204 counts as success for probe. 200 and 404 both throw, with their status line
            // as the message.
            EXPECT_NO_THROW(client.probe({}));
        } else {
            EXPECT_EQ(error_of([&] { client.probe({}); }).message(), entry.message);
        }
        // Each probe is sent as OPTIONS to the URL's path.
        EXPECT_EQ(server.requests().at(0).rfind("OPTIONS /ping HTTP/1.1\r\n", 0), 0u);
    }
}

TEST(http_client, transfer_failures_map_to_their_codes) {
    const int port = closed_port();
    scripted_server_t silent([](const std::string&, int) {
        return scripted_reply_t{"", {}, true};
    });
    scripted_server_t garbage(
        [](const std::string&, int) { return scripted_reply_t{"this is not HTTP\r\n\r\n"}; });
    struct case_t {
        const char* name;
        std::string url;
        std::int32_t code;
    };
    // Each case names a failure: an unknown scheme, a refused port, a close before any answer, a
    // reply that is not HTTP, and a redirect to an ftp URL.
    std::vector<case_t> cases = {
        {"unknown scheme", "gopher://127.0.0.1/", 12006},
        {"refused", "http://127.0.0.1:" + std::to_string(port) + "/", 12029},
        {"closed without answer", silent.url("/"), 12030},
        {"not HTTP", garbage.url("/"), 12152},
    };
    scripted_server_t to_ftp([](const std::string&, int) {
        return scripted_reply_t{
            scripted_server_t::answer(302, "Found", "", "Location: ftp://127.0.0.1/x\r\n")};
    });
    cases.push_back({"redirect to another scheme", to_ftp.url("/"), 12156});
    for (const auto& entry : cases) {
        const auto error = error_of([&] {
            http::http_client_t client(wide(entry.url), http::method_get);
            client.perform({}, {});
        });
        EXPECT_EQ(error.code(), entry.code) << entry.name << ": " << error.what();
        // The message must equal the one from_system_error builds for the same code.
        EXPECT_EQ(error.message(), http::http_error_t::from_system_error(entry.code).message());
    }
}

TEST(http_client, redirects_are_followed) {
    scripted_server_t server([](const std::string& request, int) {
        // Only the /old request is redirected. The relative Location /new is resolved against the
        // same server.
        if (request.rfind("GET /old ", 0) == 0) {
            return scripted_reply_t{
                scripted_server_t::answer(302, "Found", "", "Location: /new\r\n")};
        }
        return scripted_reply_t{scripted_server_t::answer(200, "OK", "moved here")};
    });
    http::http_client_t client(wide(server.url("/old")), http::method_get);
    EXPECT_EQ(text_of(client.perform({}, {})), "moved here");
    // Two connections, because each canned answer closes its connection.
    EXPECT_EQ(server.connections(), 2);
}

TEST(http_client, unknown_scheme_names_its_code_and_text) {
    // The constructor itself throws, before any request is made.
    const auto error = error_of([] { http::http_client_t client(L"ftp://host/file", 0); });
    // For a code found in the table, the message reads "Win32 Error(N) " followed by the table
    // text.
    EXPECT_EQ(error.message(),
              "Win32 Error(12006) The URL specified a scheme other than \"http:\" or \"https:\".");
}

TEST(http_client, silent_server_times_out) {
    scripted_server_t slow([](const std::string&, int) {
        return scripted_reply_t{scripted_server_t::answer(200, "OK", "late"),
                                std::chrono::seconds(20)};
    });
    http::http_client_t client(wide(slow.url("/")), http::method_get);
    // 200 is far below the server's 20 s delay. The server's delay wait stops early when the
    // server is destroyed, so the test does not wait it out.
    client.set_timeouts(200);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of([&] { client.perform({}, {}); }).code(), 12002);
    // Well before the server's answer: the time-out, not the answer, ended the exchange.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

}  // namespace
