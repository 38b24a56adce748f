#include "client/player/player_events.hpp"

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

channel_events_t make_page_events(deliver_event_fn_t deliver_event,
                                  std::function<void()> queue_player_log) {
    channel_events_t events;
    events.status = [deliver_event](const Json::Value& status) {
        deliver_event(main_page, typed_event("varnel_connect_status", "ips", status));
    };
    events.connection_state = [deliver_event](bool connected) {
        Json::Value ips(Json::objectValue);
        ips["connect"] = connected;
        deliver_event(hoverball_page, typed_event("varnel_tcp_conn", "ips", ips));
    };
    events.connection_lost = [queue_player_log](bool closed_by_client) {
        // A connection the client closed itself (restart, quit) is no news for the user.
        if (!closed_by_client && queue_player_log) {
            queue_player_log();
        }
    };
    events.quality_report = [deliver_event](const std::string& report) {
        deliver_event(main_page, typed_event("quality_report", "data", report));
    };
    return events;
}

}  // namespace tovik::player
