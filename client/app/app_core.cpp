#include "client/app/app_core.hpp"

namespace tovik::app {

app_core_t::app_core_t(base_api_t::push_fn_t push, base_api_t::deliver_fn_t deliver)
    : channel_(std::make_shared<logger::logger_t>()),
      log(logger::make_log_fn(channel_)),
      scheduler(log),
      api(log, std::move(push), scheduler, std::move(deliver)),
      profile{application_name, {}, api},
      file_(channel_, scheduler) {
    file_.start(profile.app_name);
}

}  // namespace tovik::app
