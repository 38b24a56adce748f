#pragma once
// The page bridge's two ends: the script every new document of every frame starts with
// (window.ExcuteCpp and window.UIInt over the engine's binding, for trusted frames only, and
// history navigation that never happens), and the reader of what that script sends.
#include <array>
#include <optional>
#include <string>

#include "client/browser/trusted_origins.hpp"

namespace tovik::browser {

inline constexpr const char* bridge_binding_name = "__skivora_bridge";

std::string bridge_script(const trusted_origins_t& trusted);

// One call of ExcuteCpp or UIInt: the function's name and its first three arguments, each
// empty where the page passed no text.
struct bridge_call_t {
    std::string function;
    std::array<std::string, 3> arguments;
    // An argument held a UTF-16 surrogate that pairs with none (U+FFFD stands in its place):
    // the call is not to run.
    bool lone_surrogate = false;
};

// Empty when the payload is no call of either function.
std::optional<bridge_call_t> read_bridge_payload(const std::string& payload);

}  // namespace tovik::browser
