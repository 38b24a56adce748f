/*
 * Builds the command API's parts in one object: a per-day web log, the player traffic monitor, a
 * worker pool, three task queues and the command groups, which receive references to those
 * services and to the injectable machine functions. Construction only wires things together.
 * start_services and start_queues set them running, and stop, which the destructor also runs,
 * halts the monitor, the player channel and the queues in that order. Callers reach the groups
 * only through groups() and player(), which return pointers and references into parts_.
 */
#include "client/api/base_api.hpp"

#include <algorithm>
#include <cstdint>
#include <thread>

#include "client/api/file_commands.hpp"
#include "client/api/launch_commands.hpp"
#include "client/api/local_data_commands.hpp"
#include "client/api/page_commands.hpp"
#include "client/api/ping_commands.hpp"
#include "client/api/player_commands.hpp"
#include "client/api/player_traffic_monitor.hpp"
#include "client/api/query_commands.hpp"
#include "client/api/started_params.hpp"
#include "foundation/log_format.hpp"
#include "foundation/per_day_file.hpp"
#include "foundation/task_queue.hpp"
#include "foundation/thread_pool.hpp"

namespace tovik {
namespace {

// Twice the hardware threads, at least 2 because a reported 0 is raised to 1, and capped at 65535
// to fit the 16-bit size; e.g. 8 threads give 16.
std::uint16_t pool_size() {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<std::uint16_t>(std::min(2u * threads, 0xFFFFu));
}

}  // namespace

// The groups come after the services, the pool and the queues they use. The destructor stops
// every thread first, so no task outlives what it uses.
struct base_api_t::parts_t {
    // Members are built in declaration order, so the pool, the queues and started exist before the
    // groups that take references to them; the traffic_rates lambda reads traffic only when it is
    // called.
    parts_t(logger::log_fn_t app_log, task::scheduler_t& scheduler, deliver_fn_t deliver,
            api_machine_t machine)
        : web_channel(std::make_shared<logger::logger_t>()),
          web_file(web_channel, scheduler),
          web_log(logger::make_log_fn(web_channel)),
          traffic(make_player_traffic_monitor(app_log, scheduler)),
          pool(pool_size()),
          ping_queue(app_log),
          player_queue(app_log),
          push_queue(app_log),
          player({.app_log = app_log,
                  .web_log = web_log,
                  .player_name = machine.player_name,
                  .sleep = machine.sleep,
                  .post_player_mode = machine.post_player_mode,
                  .command_queue = player_queue,
                  .pool = pool,
                  .push_queue = push_queue,
                  .deliver = deliver,
                  .traffic_rates = [this] { return traffic->rates(); },
                  .started = started}),
          page({.web_log = web_log, .queue_player_log = [this] { player.queue_player_log(); }}),
          local_data({.log = app_log}),
          launch({.log = app_log,
                  .sleep = machine.sleep,
                  .shell_open = machine.shell_open,
                  .power = machine.power,
                  .registry_store = machine.registry_store,
                  .fallback_launcher_dir = machine.fallback_launcher_dir,
                  .fallback_browser = machine.fallback_browser,
                  .player = player,
                  .started = started}),
          queries({.registry_store = machine.registry_store, .sleep = machine.sleep}),
          files({.set_wallpaper = machine.set_wallpaper}),
          ping({.log = app_log,
                .queue = ping_queue,
                .pool = pool,
                .deliver = deliver,
                .options = machine.ping}) {
        // The web log's file sink starts only once every member has been built.
        web_file.start("web");
    }

    ~parts_t() { stop(); }

    // Runs from both base_api_t::stop and the destructor, so it runs twice whenever stop is called
    // explicitly.
    void stop() {
        // The traffic monitor first: it watches the player, whose channel goes next.
        traffic->stop();
        player.stop();
        ping_queue.stop();
        player_queue.stop();
        push_queue.stop();
    }

    std::shared_ptr<logger::logger_t> web_channel;
    logger::sink::per_day_file_t web_file;
    logger::log_fn_t web_log;
    std::unique_ptr<net::net_flow_t> traffic;
    tovik::thread_pool_t pool;
    tovik::task_queue_t ping_queue;
    tovik::task_queue_t player_queue;
    tovik::task_queue_t push_queue;
    // Shared by the player and launch groups, which both receive it by reference.
    started_params_t started;
    player_commands_t player;
    page_commands_t page;
    local_data_commands_t local_data;
    launch_commands_t launch;
    query_commands_t queries;
    file_commands_t files;
    ping_commands_t ping;
};

base_api_t::base_api_t(logger::log_fn_t app_log, task::scheduler_t& scheduler, deliver_fn_t deliver,
                       api_machine_t machine)
    : parts_(std::make_unique<parts_t>(std::move(app_log), scheduler, std::move(deliver),
                                       std::move(machine))) {}

base_api_t::~base_api_t() = default;

// The local data file is loaded before the player channel starts, and the traffic monitor starts
// last.
void base_api_t::start_services() {
    parts_->local_data.load();
    parts_->player.start();
    parts_->traffic->start();
}

void base_api_t::start_queues() {
    parts_->ping_queue.start();
    parts_->player_queue.start();
    parts_->push_queue.start();
}

void base_api_t::stop() {
    parts_->stop();
}

void base_api_t::set_exe_name(const std::string& name) {
    parts_->queries.set_exe_name(name);
    // The name is also written to the web log as a debug line.
    log_format(parts_->web_log, logger::level_t::debug, "[%s](%s)", name, "");
}

// The pointers stay valid only as long as this object lives.
command_groups_t base_api_t::groups() {
    return {.page = &parts_->page,
            .local_data = &parts_->local_data,
            .launch = &parts_->launch,
            .queries = &parts_->queries,
            .files = &parts_->files,
            .player = &parts_->player,
            .ping = &parts_->ping};
}

player_commands_t& base_api_t::player() {
    return parts_->player;
}

}  // namespace tovik
