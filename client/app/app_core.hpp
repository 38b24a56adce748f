#pragma once
// The client's core services, created before start-up in this order: the app channel, the
// timed tasks, the command API object, the profile and the page server.
#include <functional>
#include <memory>
#include <string>

#include "client/api/base_api.hpp"
#include "client/server/local_server.hpp"
#include "foundation/logger.hpp"
#include "foundation/per_day_file.hpp"
#include "foundation/scheduler.hpp"

namespace tovik::app {

inline constexpr const char* application_name = "skivora";

struct app_profile_t {
    std::string app_name = application_name;
    // The main page's URL, decided during start-up.
    std::string ui_url;
    base_api_t& api;
};

class app_core_t {
public:
    // on_listening: the page server has opened its listener.
    app_core_t(base_api_t::deliver_fn_t deliver, std::function<void()> on_listening,
               api_machine_t api_machine = {});
    app_core_t(const app_core_t&) = delete;
    app_core_t& operator=(const app_core_t&) = delete;

private:
    std::shared_ptr<logger::logger_t> channel_;

public:
    logger::log_fn_t log;
    task::scheduler_t scheduler;
    base_api_t api;
    app_profile_t profile;
    local_server_t server;
    // The page server's port as decimal text.
    std::string port;
    // Set once the page server was started; exit then stops the services.
    bool services_started = false;

private:
    logger::sink::per_day_file_t file_;
};

}  // namespace tovik::app
