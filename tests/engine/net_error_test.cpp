/*
 * Checks that net_error_code turns a protocol error name into a Chromium network error number,
 * with or without the net:: prefix. Any name it does not know gives -2, and empty text gives 0.
 */
#include "platform/engine/net_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(net_error_code, maps_protocol_error_names_to_chromium_codes) {
    struct case_t {
        std::string text;
        int code;
    };
    const std::vector<case_t> cases{
        {"net::ERR_ABORTED", -3},
        {"net::ERR_CONNECTION_REFUSED", -102},
        {"net::ERR_NAME_NOT_RESOLVED", -105},
        {"net::ERR_BLOCKED_BY_CLIENT", -20},
        {"net::ERR_EMPTY_RESPONSE", -324},
        {"ERR_TIMED_OUT", -7},           // without the prefix
        {"net::ERR_SOMETHING_NEW", -2},  // unknown names are a failure all the same
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::net_error_code(c.text), c.code) << c.text;
    }
}

}  // namespace
