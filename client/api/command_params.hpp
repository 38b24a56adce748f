#pragma once
// Reading the JSON parameter text of a command.
#include <json/json.h>

#include <string>
#include <string_view>

namespace tovik {

// False when the text is not a JSON object.
bool parse_params(std::string_view params, Json::Value& object);

// The member as text: "" when absent or null, numbers and booleans as jsoncpp writes them.
// Throws std::invalid_argument for an array or object member.
std::string member_text(const Json::Value& object, const char* key);

}  // namespace tovik
