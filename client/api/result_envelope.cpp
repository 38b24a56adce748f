/*
 * Builds the compact JSON envelope of code, msg and data, and prepares it as a command's answer.
 * make_result falls back first to an error envelope carrying the exception's text, then to a fixed
 * text, and passes whichever text it ends with through js_literal_escape.
 */
#include "client/api/result_envelope.hpp"

#include <exception>

#include "client/api/js_literal.hpp"
#include "foundation/json_text.hpp"

namespace tovik {

std::string make_envelope(std::int32_t code, const std::string& msg, const Json::Value& data,
                          bool data_as_text) {
    Json::Value envelope(Json::objectValue);
    envelope["code"] = code;
    envelope["msg"] = msg;
    // With data_as_text, a data value {"a":1} is stored as the string "{\"a\":1}" in the envelope
    // instead of as a nested object.
    envelope["data"] = data_as_text ? Json::Value(to_compact_json(data)) : data;
    return to_compact_json(envelope);
}

std::string make_result(std::int32_t code, const std::string& msg, const Json::Value& data,
                        bool data_as_text) {
    std::string result = R"({ "code": -1,"msg" : "unkown","data":"" })";
    try {
        result = make_envelope(code, msg, data, data_as_text);
    } catch (const std::exception& e) {
        try {
            result = make_envelope(-1, e.what(), "", false);
        } catch (const std::exception&) {
            // The fallback text stands.
        }
    }
    return js_literal_escape(result);
}

}  // namespace tovik
