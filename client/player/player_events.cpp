#include "client/player/player_events.hpp"

#include <memory>

#include "foundation/json_text.hpp"

namespace tovik::player {
namespace {

constexpr const char* main_page = "main";
constexpr const char* hoverball_page = "hoverball";

Json::Value typed_event(const char* type, const char* member, Json::Value value) {
    Json::Value event(Json::objectValue);
    event["type"] = type;
    event[member] = std::move(value);
    return event;
}

}  // namespace

std::string event_content(const Json::Value& data) {
    Json::Value envelope(Json::objectValue);
    envelope["code"] = 0;
    envelope["data"] = data;
    envelope["msg"] = "";
    return to_compact_json(envelope);
}

channel_events_t make_page_events(page_delivery_t delivery) {
    auto shared = std::make_shared<const page_delivery_t>(std::move(delivery));
    const auto post = [shared](const char* page, Json::Value data) {
        shared->queue([shared, page, data = std::move(data)] {
            shared->to_browser(page, event_content(data));
        });
    };
    channel_events_t events;
    events.status = [post](const Json::Value& status) {
        post(main_page, typed_event("varnel_connect_status", "ips", status));
    };
    events.connection_state = [post](bool connected) {
        Json::Value ips(Json::objectValue);
        ips["connect"] = connected;
        post(hoverball_page, typed_event("varnel_tcp_conn", "ips", ips));
    };
    events.connection_lost = [shared](bool closed_by_client) {
        // A connection the client closed itself (restart, quit) is no news for the user.
        if (closed_by_client || !shared->player_log_event) {
            return;
        }
        shared->queue(
            [shared] { shared->to_browser(main_page, event_content(shared->player_log_event())); });
    };
    events.quality_report = [post](const std::string& report) {
        post(main_page, typed_event("quality_report", "data", report));
    };
    return events;
}

}  // namespace tovik::player
