#pragma once
// In its own windows Chromium takes some keys as its commands (Ctrl+W closes the page, Ctrl+N
// opens a window, F5 reloads, F12 opens its tools): none of them may act on the client's pages.
// This script, run in every document of a windowed engine, keeps Chromium from acting on them
// and hands the keys the client answers itself (F5, F12) to the engine through a binding.
#include <optional>
#include <string>

#include "platform/engine/engine.hpp"

namespace engine {

// The binding the script calls with the key it hands over.
inline constexpr const char* window_keys_binding = "__skivora_window_key";

// The script every document runs before the page's own.
const std::string& window_keys_script();
// The key the script handed over (its binding's payload); none for a payload it never sends.
std::optional<key_event_t> window_key_from_payload(const std::string& payload);

}  // namespace engine
