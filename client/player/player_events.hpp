#pragma once
// The control channel's events as the pages receive them: each one built as a JSON object,
// wrapped in the result envelope and delivered to one page from the page-push queue.
#include <json/value.h>

#include <functional>
#include <string>

#include "client/player/control_channel.hpp"

namespace tovik::player {

struct page_delivery_t {
    // Runs a task on the page-push queue.
    std::function<void(std::function<void()>)> queue;
    // Hands the content text to the page function "to_browser" of the page wnd_id.
    std::function<void(const std::string& wnd_id, const std::string& content)> to_browser;
    // The player-log event's data, built on the page-push queue; none bound, none sent.
    std::function<Json::Value()> player_log_event;
};

// {"code":0,"data":data,"msg":""}, compact.
std::string event_content(const Json::Value& data);

// The four callbacks that turn channel events into page events, never delivering on the
// caller's thread.
channel_events_t make_page_events(page_delivery_t delivery);

}  // namespace tovik::player
