// The consent the engine gives in a server's place to a trusted frame's request from another
// origin, as Fetch commands for the requests Chromium pauses.
#include "platform/engine/cors_answers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json_text.hpp"

namespace {

// Parses a test's JSON text. A parse failure is recorded as a test failure that shows the text,
// and the default Json::Value is returned, so the test goes on to fail at its own checks.
Json::Value json(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(tovik::parse_json(text, value)) << text;
    return value;
}

// The response headers of a command as "Name: value" lines.
std::vector<std::string> headers(const engine::fetch_command_t& command) {
    std::vector<std::string> lines;
    // Walks the headers in the order the command lists them, so comparing these lines checks order
    // as well as content.
    for (const auto& entry : command.params["responseHeaders"]) {
        lines.push_back(entry["name"].asString() + ": " + entry["value"].asString());
    }
    return lines;
}

// A preflight is an OPTIONS request carrying Access-Control-Request-Method. Its header names come
// in mixed case here, so they must be matched without regard to case. It is answered at once with
// 204, echoing the origin, the method and headers asked for, and the private network request, and
// it allows credentials.
TEST(cors_answers, a_preflight_is_answered_as_allowing_what_it_asks) {
    const auto answer = engine::cross_origin_consent(json(R"({"requestId":"r1",
        "resourceType":"Fetch","request":{"method":"OPTIONS","url":"http://127.0.0.1:81/data",
        "headers":{"origin":"http://127.0.0.1:9980","Access-Control-Request-Method":"PUT",
        "access-control-request-headers":"content-type,x-token",
        "Access-Control-Request-Private-Network":"true"}}})"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->method, "Fetch.fulfillRequest");
    EXPECT_EQ(answer->params["requestId"].asString(), "r1");
    EXPECT_EQ(answer->params["responseCode"].asInt(), 204);
    // Expected order: origin and credentials first, then methods, headers and private network.
    EXPECT_EQ(headers(*answer), (std::vector<std::string>{
                                    "Access-Control-Allow-Origin: http://127.0.0.1:9980",
                                    "Access-Control-Allow-Credentials: true",
                                    "Access-Control-Allow-Methods: PUT",
                                    "Access-Control-Allow-Headers: content-type,x-token",
                                    "Access-Control-Allow-Private-Network: true",
                                }));
}

// At the response stage the server's Access-Control headers are dropped whatever their case, such
// as the lowercase allow-origin and the Expose-Headers value. The allowing pair goes first, and
// the other headers keep their order. A new Expose-Headers naming every remaining header comes
// last, so the page can read X-Custom.
TEST(cors_answers, a_response_gets_the_allowing_headers_in_place_of_the_servers_own) {
    const auto answer = engine::cross_origin_consent(json(R"({"requestId":"r2",
        "request":{"method":"GET","url":"http://127.0.0.1:81/data",
                   "headers":{"Origin":"http://127.0.0.1:9980"}},
        "responseStatusCode":201,"responseHeaders":[
            {"name":"Content-Type","value":"text/plain"},
            {"name":"access-control-allow-origin","value":"http://elsewhere"},
            {"name":"Access-Control-Expose-Headers","value":"none"},
            {"name":"X-Custom","value":"yes"}]})"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->method, "Fetch.continueResponse");
    EXPECT_EQ(answer->params["requestId"].asString(), "r2");
    // The server's status 201 is passed on unchanged, and continueResponse rather than
    // fulfillRequest lets the server's own body through.
    EXPECT_EQ(answer->params["responseCode"].asInt(), 201);
    EXPECT_EQ(headers(*answer), (std::vector<std::string>{
                                    "Access-Control-Allow-Origin: http://127.0.0.1:9980",
                                    "Access-Control-Allow-Credentials: true",
                                    "Content-Type: text/plain",
                                    "X-Custom: yes",
                                    "Access-Control-Expose-Headers: Content-Type, X-Custom",
                                }));
}

// Each paused request here gives an empty optional, so the engine sends no consent command for it.
TEST(cors_answers, requests_the_servers_answer_suits_go_on_as_they_are) {
    for (const auto* paused : {
             // No Origin: nothing is held back from the page.
             R"({"requestId":"r","request":{"method":"GET","url":"http://a/","headers":{}}})",
             // At the request stage, only a preflight is answered.
             R"({"requestId":"r","request":{"method":"POST","url":"http://a/",
                 "headers":{"Origin":"http://b"}}})",
             // A page's own OPTIONS carries no Access-Control-Request-Method.
             R"({"requestId":"r","request":{"method":"OPTIONS","url":"http://a/",
                 "headers":{"Origin":"http://b"}}})",
             // A failed response has nothing to read.
             R"({"requestId":"r","request":{"method":"GET","url":"http://a/",
                 "headers":{"Origin":"http://b"}},"responseErrorReason":"Failed"})",
         }) {
        // Streaming the JSON makes a failing case name itself.
        EXPECT_FALSE(engine::cross_origin_consent(json(paused))) << paused;
    }
}

// every_request adds one request-stage pattern with no resource type. consent adds Fetch and XHR
// patterns at both stages, but when every_request already pauses the request stage, only the
// response-stage ones are added. Both false give an empty list.
TEST(cors_answers, patterns_pause_what_is_to_be_filtered_or_consented_to) {
    struct case_t {
        bool every_request;
        bool consent;
        std::string patterns;
    };
    const std::vector<case_t> cases{
        {false, false, "[]"},
        {true, false, R"([{"requestStage":"Request","urlPattern":"*"}])"},
        {false, true,
         R"([{"requestStage":"Request","resourceType":"Fetch","urlPattern":"*"},)"
         R"({"requestStage":"Response","resourceType":"Fetch","urlPattern":"*"},)"
         R"({"requestStage":"Request","resourceType":"XHR","urlPattern":"*"},)"
         R"({"requestStage":"Response","resourceType":"XHR","urlPattern":"*"}])"},
        {true, true,
         R"([{"requestStage":"Request","urlPattern":"*"},)"
         R"({"requestStage":"Response","resourceType":"Fetch","urlPattern":"*"},)"
         R"({"requestStage":"Response","resourceType":"XHR","urlPattern":"*"}])"},
    };
    for (const auto& c : cases) {
        // Comparing compact JSON text checks key order and pattern order exactly. The two flags,
        // streamed as 0 or 1, name the failing case.
        EXPECT_EQ(tovik::to_compact_json(engine::fetch_patterns(c.every_request, c.consent)),
                  c.patterns)
            << c.every_request << c.consent;
    }
}

}  // namespace
