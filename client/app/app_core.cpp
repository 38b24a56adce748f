/*
 * Builds the client's core services and runs the page server on a thread of its own. Members are
 * built in declaration order: log needs the channel, scheduler and api need log, and profile
 * refers to api. The per-day log file starts in the constructor. start_services launches the
 * server thread and polls its port. stop_page_server stops and joins that thread once, whether
 * stop_services or the destructor calls it.
 */
#include "client/app/app_core.hpp"

#include "client/server/port_probe.hpp"

namespace tovik::app {

namespace {

constexpr int port_polls = 4;
constexpr std::chrono::milliseconds port_poll_pause{500};

local_server_t::options_t server_options(std::function<void()> on_listening) {
    local_server_t::options_t options;
    options.on_listening = std::move(on_listening);
    return options;
}

}  // namespace

app_core_t::app_core_t(base_api_t::deliver_fn_t deliver, api_machine_t api_machine)
    : channel_(std::make_shared<logger::logger_t>()),
      log(logger::make_log_fn(channel_)),
      scheduler(log),
      api(log, scheduler, std::move(deliver), std::move(api_machine)),
      profile{application_name, {}, api},
      server(server_options([this] { server_listening_.set_value(); })),
      file_(channel_, scheduler) {
    file_.start(profile.app_name);
}

app_core_t::~app_core_t() {
    stop_page_server();
}

void app_core_t::start_services() {
    api.start_services();
    server_thread_ = std::thread([this] { server.start(port); });
    // port must already hold decimal text, e.g. "8080" gives 8080; the polling ends once the port
    // answers, or after four pauses of at most 500 ms each.
    const auto number = static_cast<std::uint16_t>(std::stoi(port));
    // Each pause ends early once the server reports its listener open.
    std::future<void> listening = server_listening_.get_future();
    for (int poll = 0; poll < port_polls && !is_port_listening(number); ++poll) {
        listening.wait_for(port_poll_pause);
    }
}

void app_core_t::stop_services(const std::function<void()>& after_commands) {
    api.stop();
    after_commands();
    stop_page_server();
}

void app_core_t::stop_page_server() {
    if (server_thread_.joinable()) {
        server.stop();
        server_thread_.join();
    }
}

}  // namespace tovik::app
