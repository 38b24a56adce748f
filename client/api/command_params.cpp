/*
 * Parses a command's parameter text into a JSON object and reads its members as text. parse_params
 * leaves the output untouched when parsing fails or the text is not an object.
 */
#include "client/api/command_params.hpp"

#include <stdexcept>

#include "foundation/json_text.hpp"

namespace tovik {

bool parse_params(std::string_view params, Json::Value& object) {
    Json::Value parsed;
    if (!parse_json(params, parsed) || !parsed.isObject()) {
        return false;
    }
    object = std::move(parsed);
    return true;
}

std::string member_text(const Json::Value& object, const char* key) {
    // find takes a begin and end pointer, so the key's length is measured here.
    const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
    if (member == nullptr || member->isNull()) {
        return {};
    }
    // jsoncpp converts numbers and booleans to text, so only arrays and objects reach the throw.
    if (!member->isConvertibleTo(Json::stringValue)) {
        throw std::invalid_argument(std::string("member \"") + key + "\" is not a text");
    }
    return member->asString();
}

}  // namespace tovik
