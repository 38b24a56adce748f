#include "client/app/app_core.hpp"

namespace tovik::app {

namespace {

local_server_t::options_t server_options(std::function<void()> on_listening) {
    local_server_t::options_t options;
    options.on_listening = std::move(on_listening);
    return options;
}

}  // namespace

app_core_t::app_core_t(base_api_t::deliver_fn_t deliver, std::function<void()> on_listening,
                       api_machine_t api_machine)
    : channel_(std::make_shared<logger::logger_t>()),
      log(logger::make_log_fn(channel_)),
      scheduler(log),
      api(log, scheduler, std::move(deliver), std::move(api_machine)),
      profile{application_name, {}, api},
      server(server_options(std::move(on_listening))),
      file_(channel_, scheduler) {
    file_.start(profile.app_name);
}

}  // namespace tovik::app
