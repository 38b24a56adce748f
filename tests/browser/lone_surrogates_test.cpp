// Escaped UTF-16 surrogates that pair with none, in JSON text from page script.
#include "client/browser/lone_surrogates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(lone_surrogates, are_replaced_and_told_while_pairs_and_other_escapes_stay) {
    struct case_t {
        std::string json;
        std::string mended;
        bool found;
    };
    const std::vector<case_t> cases{
        {R"(["a","b"])", R"(["a","b"])", false},
        {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])", false},  // a pair: one character
        {R"(["\u00e9\n\"\\"])", R"(["\u00e9\n\"\\"])", false},
        {R"(["\ud800"])", R"(["\ufffd"])", true},
        {R"(["\uDC00x"])", R"(["\ufffdx"])", true},
        {R"(["\ude00\ud83d"])", R"(["\ufffd\ufffd"])", true},  // the wrong order
        {R"(["\ud800\u0041"])", R"(["\ufffd\u0041"])", true},
        // An escaped backslash before "ud800" is text, not an escape.
        {R"(["\\ud800"])", R"(["\\ud800"])", false},
        {R"(["\ud8"])", R"(["\ud8"])", false},  // no escape: left to the reader to refuse
    };
    for (const auto& c : cases) {
        bool found = false;
        EXPECT_EQ(tovik::browser::replace_lone_surrogates(c.json, found), c.mended) << c.json;
        EXPECT_EQ(found, c.found) << c.json;
    }
}

}  // namespace
