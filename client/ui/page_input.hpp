#pragma once
// A page window's input events as the engine's key and mouse events.
#include <optional>
#include <vector>

#include "platform/engine/engine.hpp"
#include "platform/window/window_system.hpp"

namespace tovik::ui {

// The engine's modifier bits (alt 1, ctrl 2, meta 4, shift 8) of a window event's modifiers.
int engine_modifiers(std::uint32_t modifiers);

// Pointer events (moves, presses, releases, wheel, leaving) for the page; none for other kinds.
std::optional<engine::mouse_event_t> mouse_event_for(const window::event_t& event);

// Key downs and key ups for the page, and typed text as one character event for each character
// (an input method commits whole phrases at once, longer than one key event may carry); none
// for other kinds.
std::vector<engine::key_event_t> key_events_for(const window::event_t& event);

}  // namespace tovik::ui
