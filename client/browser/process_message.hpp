#pragma once
// A message from a page's script side to the browser side: a name and positional arguments,
// any of which may be unset.
#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tovik::browser {

inline constexpr const char* js_call_message_name = "js_call_cpp_msg";

struct process_message_t {
    std::string name;
    // Null values are unset positions.
    std::vector<Json::Value> arguments;

    void set(std::size_t position, Json::Value value);
    // An unset or non-string position reads as an empty text.
    std::string string_at(std::size_t position) const;
    std::int32_t int_at(std::size_t position) const;
};

}  // namespace tovik::browser
