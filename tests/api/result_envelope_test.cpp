/*
 * Checks make_envelope and make_result over a table of cases, each named after the point it
 * covers. The envelope is compact JSON with keys in sorted order. The result is the same text with
 * each backslash doubled and each single quote escaped, as "a\"b" becomes "a\\"b" and "it's"
 * becomes "it\'s". With data_as_text the data goes in as a JSON string, so {"k":1} becomes
 * "{\"k\":1}".
 */
#include "client/api/result_envelope.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

Json::Value object_k1() {
    Json::Value value(Json::objectValue);
    value["k"] = 1;
    return value;
}

Json::Value array_1_a() {
    Json::Value value(Json::arrayValue);
    value.append(1);
    value.append("a");
    return value;
}

struct result_case_t {
    const char* name;
    int code;
    std::string msg;
    Json::Value data;
    bool data_as_text;
    std::string envelope;  // before escaping
    std::string result;    // what make_result answers
};

// Lets GoogleTest print a failing case by its name.
void PrintTo(const result_case_t& c, std::ostream* os) {
    *os << c.name;
}

const result_case_t result_cases[] = {
    {"success_without_payload", 0, "", "", false, R"({"code":0,"data":"","msg":""})",
     R"({"code":0,"data":"","msg":""})"},
    {"quote_in_message", 0, "a\"b", Json::Value::null, false,
     R"({"code":0,"data":null,"msg":"a\"b"})", R"({"code":0,"data":null,"msg":"a\\"b"})"},
    {"data_as_text", 0, "", object_k1(), true, R"({"code":0,"data":"{\"k\":1}","msg":""})",
     R"({"code":0,"data":"{\\"k\\":1}","msg":""})"},
    {"data_as_value", -1, "fail", object_k1(), false, R"({"code":-1,"data":{"k":1},"msg":"fail"})",
     R"({"code":-1,"data":{"k":1},"msg":"fail"})"},
    {"line_feed_in_message", 2, "a\nb", array_1_a(), false,
     R"({"code":2,"data":[1,"a"],"msg":"a\nb"})", R"({"code":2,"data":[1,"a"],"msg":"a\\nb"})"},
    {"single_quote_in_data", 0, "", "it's", false, R"({"code":0,"data":"it's","msg":""})",
     R"({"code":0,"data":"it\'s","msg":""})"},
};

class result_test : public testing::TestWithParam<result_case_t> {};

TEST_P(result_test, envelope_and_result) {
    const result_case_t& c = GetParam();
    EXPECT_EQ(tovik::make_envelope(c.code, c.msg, c.data, c.data_as_text), c.envelope);
    EXPECT_EQ(tovik::make_result(c.code, c.msg, c.data, c.data_as_text), c.result);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(cases, result_test, testing::ValuesIn(result_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
