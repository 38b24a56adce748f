#pragma once
// The script every new document of every frame starts with: window.ExcuteCpp and window.UIInt
// over the engine's binding, and history navigation that never happens.
#include <json/json.h>

#include <string>

namespace tovik::browser {

inline constexpr const char* bridge_binding_name = "__skivora_bridge";

std::string bridge_script();

// A binding payload as the function name and the script's argument list; false when the
// payload is not one.
bool read_bridge_payload(const std::string& payload, std::string& function_name,
                         Json::Value& arguments);

}  // namespace tovik::browser
