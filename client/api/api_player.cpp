// The player control channel as the command API object owns it, and the player commands.
#include "client/api/base_api_impl.hpp"
#include "client/api/command_params.hpp"
#include "client/api/result_envelope.hpp"
#include "client/player/packet.hpp"
#include "client/player/player_events.hpp"
#include "client/player/player_log.hpp"
#include "client/server/port_probe.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/json_text.hpp"
#include "foundation/process_kill.hpp"
#include "foundation/process_list.hpp"
#include "foundation/text_conversion.hpp"

namespace tovik {
namespace {

constexpr int default_toast_seconds = 5;

}  // namespace

// The channel's system hooks and page events all call back into this object, so the channel must
// not run after this object is gone. Killing the player uses the same file name that
// player_running checks.
player::control_channel_t base_api_t::impl::make_channel() {
    player::channel_system_t system;
    system.port_listening = is_port_listening;
    system.player_running = [this] { return player_running(); };
    system.kill_player = [this] { kill_processes_by_name(utf8_to_wide(launch.player_name)); };
    system.sleep = [this](std::chrono::milliseconds duration) { launch.sleep(duration); };
    return player::control_channel_t(
        web_log,
        player::make_page_events([this](const std::string& wnd_id,
                                        const Json::Value& event) { deliver_event(wnd_id, event); },
                                 [this] { queue_player_log(); }),
        std::move(system));
}

bool base_api_t::impl::player_running() {
    return is_process_running(utf8_to_wide(launch.player_name));
}

// The log is read on the push queue, not on the caller's thread. The Varnel/logs path is passed
// first, then the one beside the executable. The entries go to the page named main only when
// deliver is set.
void base_api_t::impl::queue_player_log() {
    push_queue.push([this] {
        const Json::Value entries = player::read_player_log(
            path_in_exe_dir(L"Varnel/logs/varnel.log"), path_in_exe_dir(L"varnel.log"), app_log);
        if (deliver) {
            deliver("main", make_envelope(0, "", player::player_log_event(entries), false));
        }
    });
}

std::string base_api_t::impl::varnel_delay(const std::string&) {
    const float delay = channel.delay();
    Json::Value data(Json::objectValue);
    data["delay"] = delay;
    data["no_op_time"] = channel.no_op_time();
    // Bytes per second of the player, as the traffic monitor measured its last pass.
    const auto rates = traffic_rates().value_or(std::make_pair(0.0f, 0.0f));
    data["up"] = rates.first;
    data["down"] = rates.second;
    // A delay of -1 turns the code into -1, but the data, rates included, is returned all the
    // same. Rates that could not be measured read as zero.
    return make_result(delay == -1.0f ? -1 : 0, "", data, false);
}

std::string base_api_t::impl::varnel_reset_conn(const std::string&) {
    channel.reset_player_state();
    return make_result(0, "", "", false);
}

std::string base_api_t::impl::varnel_cfg_video(const std::string& params) {
    // Answers success at once; the packet reaches the player later through the player queue, so a
    // failed send is not reported here.
    player_queue.push(
        [this, params] { channel.send_command(player::packet_type::cfg_video, params); });
    return make_result(0, "", "", false);
}

std::string base_api_t::impl::varnel_show_toast(const std::string& params) {
    Json::Value toast;
    if (!parse_params(params, toast)) {
        return make_result(-1, "参数异常", "", false);
    }
    if (!toast["tip"].isString()) {
        return make_result(-1, "参数tip类型异常", "", false);
    }
    // A missing, non-integer or below-1 duration becomes 5 seconds, e.g. 0 becomes 5. A tip that
    // is not a string fails the command before this point.
    if (!toast["duration"].isInt() || toast["duration"].asInt() < 1) {
        toast["duration"] = default_toast_seconds;
    }
    // The corrected object is sent as compact JSON.
    player_queue.push([this, text = to_compact_json(toast)] {
        channel.send_command(player::packet_type::toast, text);
    });
    return make_result(0, "", "", false);
}

std::string base_api_t::impl::varnel_nooptime(const std::string&) {
    return make_result(0, "", channel.no_op_time(), false);
}

std::string base_api_t::impl::varnel_connect_status(const std::string&) {
    // The status the pages last received as an event, for a page that loads after it.
    const Json::Value status = channel.last_status();
    // Before any status has arrived, the page receives an empty string instead of null.
    return make_result(0, "", status.isNull() ? Json::Value("") : status, false);
}

}  // namespace tovik
