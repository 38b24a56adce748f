#pragma once
// The control channel's events as the pages receive them: each one a JSON object for one page.
#include <json/value.h>

#include <functional>
#include <string>

#include "client/player/control_channel.hpp"

namespace tovik::player {

// Queues the event's delivery to the page wnd_id; never delivers on the caller's thread.
using deliver_event_fn_t = std::function<void(const std::string& wnd_id, const Json::Value& event)>;

// The four channel callbacks. queue_player_log queues the player-log event for "main"; it is
// called for a lost connection that the client did not close itself.
channel_events_t make_page_events(deliver_event_fn_t deliver_event,
                                  std::function<void()> queue_player_log);

}  // namespace tovik::player
