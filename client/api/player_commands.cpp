/*
 * Connects the streaming player's control channel to the pages. make_channel gives the channel
 * machine hooks (process checks, kill, sleep, pool) and page-event callbacks. Events reach the
 * pages through a push queue that collapses status and quality updates. The varnel_* commands
 * either read the channel's state at once or queue a packet on the command queue and answer before
 * it is sent.
 */
#include "client/api/player_commands.hpp"

#include <utility>

#include "client/api/command_params.hpp"
#include "client/api/result_envelope.hpp"
#include "client/player/packet.hpp"
#include "client/player/peer_process.hpp"
#include "client/player/player_events.hpp"
#include "client/player/player_log.hpp"
#include "client/server/listen_address.hpp"
#include "client/server/port_probe.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/json_text.hpp"
#include "foundation/process_kill.hpp"
#include "foundation/process_list.hpp"
#include "foundation/text_conversion.hpp"

namespace tovik {
namespace {

// The toast duration used when the page gives none, a non-integer, or a value below 1.
constexpr int default_toast_seconds = 5;

}  // namespace

// Member order matters: pushes_ and channel_ are built after setup_, whose queues and logs they
// take, and make_channel's hooks capture this.
player_commands_t::player_commands_t(setup_t setup)
    : setup_(std::move(setup)),
      pushes_(setup_.push_queue, setup_.app_log),
      channel_(make_channel()) {}

void player_commands_t::start() {
    channel_.start();
}

void player_commands_t::stop() {
    channel_.stop();
}

player::control_channel_t player_commands_t::make_channel() {
    player::channel_system_t system;
    system.port_listening = is_port_listening;
    system.player_running = [this] { return running(); };
    system.kill_player = [this] {
        // Ends the player's processes by name within the executable's folder.
        kill_processes_in(utf8_to_wide(setup_.player_name), to_path(exe_dir()));
    };
    system.sleep = [this](std::chrono::milliseconds duration) { setup_.sleep(duration); };
    system.commit = [this](std::function<void()> task) { setup_.pool.commit(std::move(task)); };
    // A peer gone before it could be told apart still counts: a player that crashes at once
    // is the case its log is for.
    system.is_player_connection = [this](int fd) {
        return player::identify_peer(fd, utf8_to_wide(setup_.player_name)) !=
               player::peer_t::other_process;
    };
    system.listen_address = server::configured_listen_address;
    return player::control_channel_t(
        setup_.web_log,
        player::make_page_events([this](const std::string& wnd_id,
                                        const Json::Value& event) { deliver_event(wnd_id, event); },
                                 [this] { queue_player_log(); }),
        std::move(system));
}

bool player_commands_t::running() const {
    return is_process_running(utf8_to_wide(setup_.player_name));
}

void player_commands_t::stop_player() {
    channel_.stop_player();
}

void player_commands_t::deliver_event(const std::string& wnd_id, const Json::Value& event) {
    // The page needs only the newest status and quality; the other events each tell of a change.
    const std::string type = event.isObject() ? event["type"].asString() : std::string();
    // Example: wnd_id "main" with type "quality_report" gives key "main/quality_report", so each
    // page keeps its own newest; every other type gets an empty key and is never replaced.
    const bool newest_only = type == "varnel_connect_status" || type == "quality_report";
    pushes_.push(newest_only ? wnd_id + "/" + type : std::string(), [this, wnd_id, event] {
        // deliver is checked when the delivery runs, not when it is queued.
        if (setup_.deliver) {
            setup_.deliver(wnd_id, make_envelope(0, "", event, false));
        }
    });
}

void player_commands_t::queue_player_log() {
    // The log is read on the push queue, not on the caller's thread; this task goes straight to
    // the task queue, outside pushes_ and its bound.
    setup_.push_queue.push([this] {
        const Json::Value entries =
            player::read_player_log(path_in_exe_dir(L"Varnel/logs/varnel.log"),
                                    path_in_exe_dir(L"varnel.log"), setup_.app_log);
        if (setup_.deliver) {
            setup_.deliver("main", make_envelope(0, "", player::player_log_event(entries), false));
        }
    });
}

std::string player_commands_t::varnel_delay(const std::string&) {
    const float delay = channel_.delay();
    Json::Value data(Json::objectValue);
    data["delay"] = delay;
    data["no_op_time"] = channel_.no_op_time();
    // Bytes per second of the player, as the traffic monitor measured its last pass.
    const auto rates = (setup_.traffic_rates ? setup_.traffic_rates() : std::nullopt)
                           .value_or(std::make_pair(0.0f, 0.0f));
    data["up"] = rates.first;
    data["down"] = rates.second;
    // A delay of -1 from the channel answers code -1, with the data still attached.
    return make_result(delay == -1.0f ? -1 : 0, "", data, false);
}

std::string player_commands_t::varnel_reset_conn(const std::string&) {
    channel_.reset_player_state();
    return make_result(0, "", "", false);
}

std::string player_commands_t::varnel_cfg_video(const std::string& params) {
    // params is captured by value, and the answer is 0 at once, before the packet goes out, so a
    // failed send never reaches the page.
    setup_.command_queue.push(
        [this, params] { channel_.send_command(player::packet_type::cfg_video, params); });
    return make_result(0, "", "", false);
}

std::string player_commands_t::varnel_show_toast(const std::string& params) {
    Json::Value toast;
    if (!parse_params(params, toast)) {
        return make_result(-1, "参数异常", "", false);
    }
    if (!toast["tip"].isString()) {
        return make_result(-1, "参数tip类型异常", "", false);
    }
    // Example: a duration of "3" (a string) or 0 becomes 5; a tip that isn't a string has already
    // answered -1 above.
    if (!toast["duration"].isInt() || toast["duration"].asInt() < 1) {
        toast["duration"] = default_toast_seconds;
    }
    // The toast is serialized here on the caller's thread, so the task carries text, not the JSON
    // object.
    setup_.command_queue.push([this, text = to_compact_json(toast)] {
        channel_.send_command(player::packet_type::toast, text);
    });
    return make_result(0, "", "", false);
}

std::string player_commands_t::varnel_nooptime(const std::string&) {
    return make_result(0, "", channel_.no_op_time(), false);
}

std::string player_commands_t::varnel_connect_status(const std::string&) {
    // The status the pages last received as an event, for a page that loads after it.
    const Json::Value status = channel_.last_status();
    // With no status yet, the answer carries an empty string rather than null.
    return make_result(0, "", status.isNull() ? Json::Value("") : status, false);
}

}  // namespace tovik
