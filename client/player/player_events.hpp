#pragma once
// The control channel's events as the pages receive them: each one a JSON object for one page.
#include <json/value.h>

#include <chrono>
#include <functional>
#include <string>

#include "client/player/control_channel.hpp"

namespace tovik::player {

// Queues the event's delivery to the page wnd_id; never delivers on the caller's thread.
using deliver_event_fn_t = std::function<void(const std::string& wnd_id, const Json::Value& event)>;

using clock_fn_t = std::function<std::chrono::steady_clock::time_point()>;

// A player that breaks off sends its log to the main page no more often than this: reading the
// log is work that a peer connecting and leaving in a loop must not multiply.
inline constexpr std::chrono::seconds player_log_interval{5};

// The four channel callbacks. queue_player_log queues the player-log event for "main"; it is
// called when the player's own connection is lost without the client closing it, at most once
// per player_log_interval.
channel_events_t make_page_events(deliver_event_fn_t deliver_event,
                                  std::function<void()> queue_player_log,
                                  clock_fn_t now = std::chrono::steady_clock::now);

}  // namespace tovik::player
