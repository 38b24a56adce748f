// The pages' local data and settings commands, called through the command table.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "client/api/local_data_commands.hpp"
#include "client/api/page_commands.hpp"
#include "tests/api/command_fixture.hpp"

namespace {

// The local data group, with the page group beside it for the options command.
class local_data_test : public testing_support::command_fixture_t {
protected:
    // Loading at construction means every test starts from the folder's saved state.
    local_data_test() { start(); }

    // A fresh group over the same folder, as after a client restart.
    void start() {
        // Dropping the old group before building the new one leaves nothing in memory, so whatever
        // is read afterwards came from the folder; register_groups then lets later call() reach
        // the new instance.
        local_data.reset();
        local_data = std::make_unique<tovik::local_data_commands_t>(
            tovik::local_data_commands_t::setup_t{.log = app_log()});
        local_data->load();
        register_groups({.page = &page, .local_data = local_data.get()});
    }

    // Counts the page group's player log requests; only the cmd_opt test reads it.
    int player_log_requests = 0;
    // A member, so it is built before the constructor body runs start(), which registers its
    // address.
    tovik::page_commands_t page{
        {.web_log = app_log(), .queue_player_log = [this] { ++player_log_requests; }}};
    // Held by pointer so that start() can replace it with a fresh instance.
    std::unique_ptr<tovik::local_data_commands_t> local_data;
};

// The answer an accepted file or settings command returns: code 0 with empty data and msg.
constexpr const char* success = R"({"code":0,"data":"","msg":""})";

// Cache writes answer empty text even for input that is not JSON. A read collects one type's
// values as an array in write order. A cleared or never-written type reads as null, and clearing
// an unknown type is accepted.
TEST_F(local_data_test, cache_keeps_arrival_order_until_cleared) {
    EXPECT_EQ(call("write_cache_data", R"({"type":"t","value":1})"), "");
    EXPECT_EQ(call("write_cache_data", R"({"type":"t","value":"a"})"), "");
    EXPECT_EQ(call("write_cache_data", R"({"type":"u","value":{"x":[true]}})"), "");
    EXPECT_EQ(call("write_cache_data", "not json"), "");
    EXPECT_EQ(call("read_cache_data", "t"), R"({"code":0,"data":[1,"a"],"msg":""})");
    EXPECT_EQ(call("read_cache_data", "u"), R"({"code":0,"data":[{"x":[true]}],"msg":""})");
    EXPECT_EQ(call("clear_cache_data", "t"), "");
    EXPECT_EQ(call("read_cache_data", "t"), R"({"code":0,"data":null,"msg":""})");
    EXPECT_EQ(call("read_cache_data", "never"), R"({"code":0,"data":null,"msg":""})");
    EXPECT_EQ(call("clear_cache_data", "never"), "");
}

// The cache lives only in memory: a new group over the same folder reads null.
TEST_F(local_data_test, cache_is_gone_after_restart) {
    call("write_cache_data", R"({"type":"t","value":1})");
    start();
    EXPECT_EQ(call("read_cache_data", "t"), R"({"code":0,"data":null,"msg":""})");
}

// Key-value entries persist across restarts, quotes and newline included; a removed key reads back
// as an empty val, not an error.
TEST_F(local_data_test, key_value_store_survives_restart) {
    EXPECT_EQ(call("write_file", R"({"key":"k","val":"v"})"), success);
    EXPECT_EQ(call("write_file", R"({"key":"quote","val":"it's \"x\"\n"})"), success);
    start();
    EXPECT_EQ(call("read_file", R"({"key":"k"})"),
              R"({"code":0,"data":{"key":"k","val":"v"},"msg":""})");
    EXPECT_EQ(call("read_file", R"({"key":"quote"})"),
              R"({"code":0,"data":{"key":"quote","val":"it's \"x\"\n"},"msg":""})");
    EXPECT_EQ(call("remove_file", R"({"key":"k"})"), success);
    start();
    EXPECT_EQ(call("read_file", R"({"key":"k"})"),
              R"({"code":0,"data":{"key":"k","val":""},"msg":""})");
}

// Removing an absent key still answers success and leaves the stored file byte-identical.
TEST_F(local_data_test, removing_a_missing_key_rewrites_the_file_unchanged) {
    call("write_file", R"({"key":"k","val":"v"})");
    const std::string before = dir.read("config/local_data.dat");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(call("remove_file", R"({"key":"missing"})"), success);
    EXPECT_EQ(dir.read("config/local_data.dat"), before);
}

// One command call and the exact answer it must give, as a row of the parameterized table.
struct failure_case_t {
    const char* function;
    const char* params;
    const char* answer;
};

void PrintTo(const failure_case_t& c, std::ostream* os) {
    *os << c.function;
}

// Unparsable params give code -1 with a command-specific msg. When the JSON parses but key is not
// a string, data names the member. read_ini, write_ini and cmd_opt share the parse-failure answer,
// while cmd_opt with an unknown type succeeds.
const failure_case_t failure_cases[] = {
    {"write_file", "{", R"({"code":-1,"data":"","msg":"write file fail"})"},
    {"read_file", "[1]", R"({"code":-1,"data":"","msg":"read file fail"})"},
    {"remove_file", "", R"({"code":-1,"data":"","msg":"remove file fail"})"},
    {"write_file", R"({"key":["k"],"val":"v"})",
     R"({"code":-1,"data":"member \"key\" is not a text","msg":"write file fail"})"},
    {"read_file", R"({"key":{}})",
     R"({"code":-1,"data":"member \"key\" is not a text","msg":"read file fail"})"},
    {"read_ini", "x", R"({"code":-1,"data":"parse json exception","msg":"parse json fail"})"},
    {"write_ini",
     "{\"section\":", R"({"code":-1,"data":"parse json exception","msg":"parse json fail"})"},
    {"cmd_opt", "not json", R"({"code":-1,"data":"parse json exception","msg":"parse json fail"})"},
    {"cmd_opt", R"({"type":"other"})", R"({"code":0,"data":"","msg":""})"},
};

// Inherits the fixture, so each row runs against a freshly loaded group.
class command_answer_test : public local_data_test,
                            public testing::WithParamInterface<failure_case_t> {};

TEST_P(command_answer_test, answers) {
    EXPECT_EQ(call(GetParam().function, GetParam().params), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(cases, command_answer_test, testing::ValuesIn(failure_cases));

// Only the string "varnel_get_log" as type queues a player log; an array holding that string, or
// any other type, answers success without queuing.
TEST_F(local_data_test, only_the_player_log_option_queues_the_player_log) {
    EXPECT_EQ(call("cmd_opt", R"({"type":"other"})"), success);
    EXPECT_EQ(call("cmd_opt", R"({"type":["varnel_get_log"]})"), success);
    EXPECT_EQ(player_log_requests, 0);
    EXPECT_EQ(call("cmd_opt", R"({"type":"varnel_get_log"})"), success);
    EXPECT_EQ(player_log_requests, 1);
}

// The explicit length 31 keeps the embedded NUL and "end", which a C-string constructor would cut
// off. The write answers empty, the file holds exactly these bytes, and the read ignores its
// params.
TEST_F(local_data_test, page_text_file_reaches_the_page_byte_for_byte) {
    const std::string text = std::string("not json: it's \\' \r\n\xE2\x80\xA8 \"q\"\0end", 31);
    EXPECT_EQ(call("write_to_local", text), "");
    EXPECT_EQ(dir.read("config/local.data"), text);
    EXPECT_EQ(call("read_from_local", "ignored"), text);
}

// A page text file that was never written reads as empty text.
TEST_F(local_data_test, missing_page_text_file_reads_empty) {
    EXPECT_EQ(call("read_from_local", ""), "");
}

// A missing key reads as an empty val. After the write, the file holds the new [web] line and also
// a [log] section with level=1.
TEST_F(local_data_test, settings_read_and_write) {
    EXPECT_EQ(call("read_ini", R"({"section":"web","key":"nokey"})"),
              R"({"code":0,"data":{"key":"nokey","val":""},"msg":""})");
    EXPECT_EQ(call("write_ini", R"({"section":"web","key":"debug","v":"on"})"), success);
    EXPECT_NE(dir.read("config/config.ini").find("[web]\ndebug=on\n"), std::string::npos);
    EXPECT_NE(dir.read("config/config.ini").find("[log]\nlevel=1\n"), std::string::npos);
    EXPECT_EQ(call("read_ini", R"({"section":"web","key":"debug"})"),
              R"({"code":0,"data":{"key":"debug","val":"on"},"msg":""})");
}

// write_ini refuses line breaks, CR or NUL anywhere, "=" or "]" in a key and "]" in a section,
// each with its own reason in data, because these could start a new line or section in the ini
// file.
TEST_F(local_data_test, settings_that_would_forge_lines_or_sections_are_refused) {
    const std::string line_break = "bad input: line break or NUL in section, key or value";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"section":"web","key":"debug","v":"a\n[update]\nurl=http://x"})", line_break},
        {R"({"section":"web","key":"debug","v":"a\r[update]"})", line_break},
        {R"({"section":"web","key":"debug","v":"on\u0000off"})", line_break},
        {R"({"section":"web","key":"url\nx","v":"on"})", line_break},
        {R"({"section":"update]\n[web","key":"debug","v":"on"})", line_break},
        {R"({"section":"web","key":"a=b","v":"on"})", R"(bad input: \"=\" or \"]\" in key)"},
        {R"({"section":"web","key":"[update]","v":"on"})", R"(bad input: \"=\" or \"]\" in key)"},
        {R"({"section":"up]date","key":"url","v":"on"})", R"(bad input: \"]\" in section)"},
    };
    // Snapshot taken so the check after the loop proves that refused writes left the file
    // untouched.
    const std::string before = dir.read("config/config.ini");
    for (const auto& [params, reason] : cases) {
        EXPECT_EQ(call("write_ini", params),
                  R"({"code":-1,"data":")" + reason + R"(","msg":"write ini fail"})")
            << params;
    }
    EXPECT_EQ(dir.read("config/config.ini"), before);
    // Blanks, brackets in values and "=" in values stay allowed.
    EXPECT_EQ(call("write_ini", R"({"section":"web","key":"url","v":"http://a/?b=[c]"})"), success);
    EXPECT_EQ(call("read_ini", R"({"section":"web","key":"url"})"),
              R"({"code":0,"data":{"key":"url","val":"http://a/?b=[c]"},"msg":""})");
}

// Replacing the settings file with a directory of the same name makes the write fail; the answer
// carries the failure text in both data and msg.
TEST_F(local_data_test, settings_write_failure_is_reported) {
    std::filesystem::remove(dir.path() / "config/config.ini");
    std::filesystem::create_directory(dir.path() / "config/config.ini");
    EXPECT_EQ(call("write_ini", R"({"section":"web","key":"debug","v":"on"})"),
              R"({"code":-1,"data":"write ini fail","msg":"write ini fail"})");
}

}  // namespace
