#pragma once
// Events Chromium sends that the engine never reads, and whose size a page decides: console
// messages and uncaught exceptions carry whatever a page logs or throws, however large. They
// are dropped as they are read, by the head of the message: Chromium writes an event's method
// first.
#include <cstddef>
#include <string_view>

namespace engine {

// How much of a message's head tells whether it is one of them.
inline constexpr std::size_t unread_event_head = 64;

bool unread_event(std::string_view head);

}  // namespace engine
