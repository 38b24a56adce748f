#include "client/player/player_events.hpp"

#include <memory>
#include <optional>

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
                                  std::function<void()> queue_player_log, clock_fn_t now) {
    channel_events_t events;
    events.status = [deliver_event](const Json::Value& status) {
        deliver_event(main_page, typed_event("varnel_connect_status", "ips", status));
    };
    events.connection_state = [deliver_event](bool connected) {
        Json::Value ips(Json::objectValue);
        ips["connect"] = connected;
        deliver_event(hoverball_page, typed_event("varnel_tcp_conn", "ips", ips));
    };
    // Shared by the copies of the callback; only losses the receive thread saw reach it.
    auto last_sent = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    events.connection_lost = [queue_player_log, now, last_sent](const connection_loss_t& loss) {
        // A connection the client closed itself (restart, quit) is no news for the user, and
        // another peer's connection tells nothing about the player.
        if (loss.closed_by_client || !loss.player || !queue_player_log) {
            return;
        }
        const auto at = now();
        if (*last_sent && at - **last_sent < player_log_interval) {
            return;
        }
        *last_sent = at;
        queue_player_log();
    };
    events.quality_report = [deliver_event](const std::string& report) {
        deliver_event(main_page, typed_event("quality_report", "data", report));
    };
    return events;
}

}  // namespace tovik::player
