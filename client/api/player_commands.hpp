#pragma once
// The streaming player as the pages reach it: its control channel, its launch with the page's
// command line, and the player commands.
#include <json/json.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "client/api/page_delivery.hpp"
#include "client/api/page_push_queue.hpp"
#include "client/api/started_params.hpp"
#include "client/player/control_channel.hpp"
#include "foundation/logger.hpp"
#include "foundation/sleep_fn.hpp"
#include "foundation/task_queue.hpp"
#include "foundation/thread_pool.hpp"

namespace tovik {

class player_commands_t {
public:
    // The player's (up, down) rates in bytes per second, when measured.
    using traffic_rates_fn_t = std::function<std::optional<std::pair<float, float>>()>;

    struct setup_t {
        logger::log_fn_t app_log;
        // The channel's own lines go to the web channel.
        logger::log_fn_t web_log;
        // The player's executable file name.
        std::string player_name;
        sleep_fn_t sleep;
        // Posts WM_FRAME_PLAYER_MODE with this wparam to the main frame.
        std::function<void(int)> post_player_mode;
        // Sends the commands' packets, one after the other.
        tovik::task_queue_t& command_queue;
        // Runs the channel's short tasks (quality reports) beside the other workers.
        tovik::thread_pool_t& pool;
        // Delivers events and the player's log to the pages, never on the caller's thread.
        tovik::task_queue_t& push_queue;
        page_deliver_fn_t deliver;
        traffic_rates_fn_t traffic_rates;
        started_params_t& started;
    };

    explicit player_commands_t(setup_t setup);

    // Starts and stops the control channel.
    void start();
    void stop();

    const std::string& program_name() const { return setup_.player_name; }
    bool running() const;
    // Asks the player to quit, waits for it, then ends it.
    void stop_player();
    // Starts the player found beside path with the page's command line, prepared for this
    // machine; answers as run_process does.
    std::string launch(const std::string& path, const std::string& command_line);

    // Wraps the event in the envelope and queues its delivery to the page's to_browser; a
    // status or quality event not yet delivered is replaced by the next of its kind.
    void deliver_event(const std::string& wnd_id, const Json::Value& event);
    // Queues reading the player's log and its delivery to "main".
    void queue_player_log();

    std::string varnel_delay(const std::string& params);
    std::string varnel_reset_conn(const std::string& params);
    std::string varnel_cfg_video(const std::string& params);
    std::string varnel_show_toast(const std::string& params);
    std::string varnel_nooptime(const std::string& params);
    std::string varnel_connect_status(const std::string& params);

    player::control_channel_t& channel() { return channel_; }

private:
    player::control_channel_t make_channel();

    setup_t setup_;
    page_push_queue_t pushes_;
    player::control_channel_t channel_;
};

}  // namespace tovik
