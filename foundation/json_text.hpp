#pragma once
// JSON texts: the compact writer (no blanks, members in byte-wise ascending key order, no
// trailing line break) and a strict parse.
#include <json/json.h>

#include <string>
#include <string_view>

namespace tovik {

std::string to_compact_json(const Json::Value& value);

// False (and value untouched) when the text is not one JSON value.
bool parse_json(std::string_view text, Json::Value& value, std::string* error = nullptr);

}  // namespace tovik
