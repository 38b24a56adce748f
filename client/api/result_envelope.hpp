#pragma once
// The result envelope {"code","data","msg"} that commands answer with and events travel in.
#include <json/json.h>

#include <cstdint>
#include <string>

namespace tovik {

// The compact envelope text, unescaped: for events handed to a page push, which escapes itself.
// data_as_text embeds the compact text of data as a string instead of the value.
std::string make_envelope(std::int32_t code, const std::string& msg, const Json::Value& data,
                          bool data_as_text);

// A command's answer: the envelope prepared for the callback's single-quoted literal. Never
// fails; a failure to write gives an envelope with code -1 and the failure's text.
std::string make_result(std::int32_t code, const std::string& msg, const Json::Value& data,
                        bool data_as_text);

}  // namespace tovik
