/*
 * Checks how parse_ping_request reads "tryCnts" and "ips". Tries default to 1 when missing or 0,
 * fall to 2 when the value is not a number, and are capped at max_ping_tries. Addresses keep only
 * strings, drop duplicates and come out in byte order, and text that is not a JSON object gives
 * nullopt.
 */
#include "net/ping_request.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace net {
namespace {

struct tries_case_t {
    const char* params;
    int tries;
};

TEST(ping_request, attempts_per_address) {
    const std::vector<tries_case_t> cases = {
        {R"({"ips":[]})", 1},
        {R"({"ips":[],"tryCnts":0})", 1},
        {R"({"ips":[],"tryCnts":3})", 3},
        {R"({"ips":[],"tryCnts":"abc"})", 2},
        {R"({"ips":[],"tryCnts":"3"})", 2},
        {R"({"ips":[],"tryCnts":[1]})", 2},
        {R"({"ips":[],"tryCnts":1000000})", max_ping_tries},
    };
    for (const auto& c : cases) {
        const auto request = parse_ping_request(c.params);
        ASSERT_TRUE(request) << c.params;
        EXPECT_EQ(request->tries, c.tries) << c.params;
    }
}

TEST(ping_request, addresses_collapse_into_byte_order) {
    const auto request =
        parse_ping_request(R"({"ips":["10.0.0.9","10.0.0.10","10.0.0.9",5,"1.1.1.1"]})");
    ASSERT_TRUE(request);
    const std::vector<std::string> ips(request->ips.begin(), request->ips.end());
    EXPECT_EQ(ips, (std::vector<std::string>{"1.1.1.1", "10.0.0.10", "10.0.0.9"}));
}

TEST(ping_request, text_that_is_not_a_json_object_is_refused) {
    // Empty text, plain words, an array and truncated JSON are all refused.
    for (const char* params : {"", "not json", "[1,2]", "{\"ips\":"}) {
        EXPECT_FALSE(parse_ping_request(params)) << params;
    }
}

}  // namespace
}  // namespace net
