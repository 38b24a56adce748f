/*
 * Checks tovik::split_command_line against Windows command-line splitting. Blanks and tabs
 * separate arguments, quotes group text and are dropped, and backslashes are literal unless they
 * come right before a quote.
 */
#include "foundation/command_line.hpp"

#include <gtest/gtest.h>

namespace {

struct split_case_t {
    std::wstring text;
    std::vector<std::wstring> arguments;
};

TEST(split_command_line, follows_the_windows_rules) {
    // Before a quote, 2n backslashes give n backslashes and the quote toggles quoting, while 2n+1
    // give n backslashes and a literal quote. Inside quotes a doubled quote gives one literal
    // quote and quoting goes on, and an unclosed quote runs to the end of the text.
    const std::vector<split_case_t> cases = {
        {L"", {}},
        {L"   \t ", {}},
        {L"--width 1280 --height 720", {L"--width", L"1280", L"--height", L"720"}},
        {L"  a\t\tb  ", {L"a", L"b"}},
        {L"\"a b\" c", {L"a b", L"c"}},
        {L"a\"b c\"d", {L"ab cd"}},
        {L"\"\"", {L""}},
        {L"a \"\" b", {L"a", L"", L"b"}},
        {L"a\\b c\\\\d", {L"a\\b", L"c\\\\d"}},
        {L"C:\\Tools\\ x", {L"C:\\Tools\\", L"x"}},
        {L"a\\\"b", {L"a\"b"}},
        {L"a\\\\\"b c\"", {L"a\\b c"}},
        {L"a\\\\\\\"b", {L"a\\\"b"}},
        {L"\"a\"\"b\"", {L"a\"b"}},
        {L"a\"b\"\" c d", {L"ab\" c d"}},
        {L"\"unterminated text", {L"unterminated text"}},
        {L"/gid=7 7", {L"/gid=7", L"7"}},
        {L"\"C:\\Program Files\\\" next", {L"C:\\Program Files\" next"}},
    };
    for (const auto& c : cases) {
        // The failure message cuts each wide character to a char, which reads correctly only for
        // these ASCII cases.
        EXPECT_EQ(tovik::split_command_line(c.text), c.arguments)
            << "text: " << std::string(c.text.begin(), c.text.end());
    }
}

}  // namespace
