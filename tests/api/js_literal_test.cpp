/*
 * Checks that text handed to a page as a single-quoted script literal comes back unchanged when
 * read the way a script engine reads it. Each hostile case goes through four routes: the full
 * encoder, the escaper that drops line feeds, a page-function call recorded by a host double, and
 * a result envelope used as a callback literal. The support reader refuses any literal that would
 * end early, so a failed ASSERT_TRUE means the text broke out of its quotes.
 */
#include "client/api/js_literal.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "client/api/page_push.hpp"
#include "client/api/result_envelope.hpp"
#include "foundation/json_text.hpp"
#include "tests/api/js_literal_reader.hpp"
#include "tests/api/recording_host.hpp"

namespace {

using testing_support::read_call_argument;
using testing_support::read_js_literal;

// One suite parameter: name labels the generated test and text is the content bound for the page.
struct hostile_case_t {
    const char* name;
    std::string text;
};

void PrintTo(const hostile_case_t& c, std::ostream* os) {
    *os << c.name;
}

// Texts that end a naive single-quoted literal or corrupt what the page receives.
const hostile_case_t hostile_cases[] = {
    {"single_quote", "x');alert(1);('"},
    {"backslash_before_quote", "x\\');alert(1);//"},
    {"carriage_return", "x\r');alert(1);//"},
    {"line_separator", "x\xE2\x80\xA8');alert(1);//"},
    {"paragraph_separator", "x\xE2\x80\xA9');alert(1);//"},
    {"trailing_backslash", "x\\"},
    {"escapes_of_json", R"({"a":"line\nnext \\ \"q\" \u00e9"})"},
    {"chinese_and_quotes", "\xE4\xB8\xAD'\xE6\x96\x87\"\\'"},
};

class hostile_text_test : public testing::TestWithParam<hostile_case_t> {};

// Encoding must lose nothing: quotes, separators and even a lone trailing backslash read back byte
// for byte.
TEST_P(hostile_text_test, encode_reads_back_exactly) {
    const std::string& text = GetParam().text;
    std::string read;
    ASSERT_TRUE(read_js_literal(tovik::js_literal_encode(text), read));
    EXPECT_EQ(read, text);
}

// The escaper drops line feeds instead of escaping them, so the expected text is the input minus
// every '\n'; the appended "\nmore\n" gives each case line feeds, e.g. "x\\" expects "x\\more".
TEST_P(hostile_text_test, escape_reads_back_without_line_feeds) {
    const std::string text = GetParam().text + "\nmore\n";
    std::string expected;
    for (const char c : text) {
        if (c != '\n') {
            expected += c;
        }
    }
    std::string read;
    ASSERT_TRUE(read_js_literal(tovik::js_literal_escape(text), read));
    EXPECT_EQ(read, expected);
}

// Exactly one script must reach the page, and it must be a single to_browser('...') call whose
// literal reads back as the case text.
TEST_P(hostile_text_test, page_push_runs_one_call_with_the_text) {
    testing_support::recording_host_t recorder;
    recorder.browsers = {"main"};
    ASSERT_TRUE(tovik::call_page_function(recorder.host(), "main", "to_browser", GetParam().text));
    ASSERT_EQ(recorder.page_scripts.size(), 1u);
    std::string read;
    ASSERT_TRUE(read_call_argument(recorder.page_scripts[0].second, "to_browser", read));
    EXPECT_EQ(read, GetParam().text);
}

// The make_result output is used directly as a literal body, so it must read back and then parse
// as JSON with msg and data.text intact.
TEST_P(hostile_text_test, envelope_survives_the_callback_literal) {
    Json::Value data(Json::objectValue);
    data["text"] = GetParam().text;
    const std::string result = tovik::make_result(0, GetParam().text, data, false);
    std::string read;
    ASSERT_TRUE(read_js_literal(result, read));
    Json::Value parsed;
    ASSERT_TRUE(tovik::parse_json(read, parsed)) << read;
    EXPECT_EQ(parsed["msg"].asString(), GetParam().text);
    EXPECT_EQ(parsed["data"]["text"].asString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(texts, hostile_text_test, testing::ValuesIn(hostile_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(js_literal_escape_test, removes_line_feeds_and_doubles_backslash_before_quote) {
    EXPECT_EQ(tovik::js_literal_escape("a\nb"), "ab");
    EXPECT_EQ(tovik::js_literal_escape(R"({"msg":"a\"b"})"), R"({"msg":"a\\"b"})");
    EXPECT_EQ(tovik::js_literal_escape("it's"), "it\\'s");
    EXPECT_EQ(tovik::js_literal_escape("\r"), "\\r");
    EXPECT_EQ(tovik::js_literal_escape("\xE2\x80\xA8\xE2\x80\xA9"), "\\u2028\\u2029");
}

}  // namespace
