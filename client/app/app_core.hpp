#pragma once
// The client's core services, created before start-up in this order: the app channel, the
// timed tasks, the command API object, the profile and the page server.
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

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
    app_core_t(base_api_t::deliver_fn_t deliver, api_machine_t api_machine = {});
    // A start-up that failed after the page server started still ends its thread.
    ~app_core_t();
    app_core_t(const app_core_t&) = delete;
    app_core_t& operator=(const app_core_t&) = delete;

    // Starts the command services and the page server on `port`, and waits a little for the
    // page server's listener.
    void start_services();
    // The traffic monitor and the player's channel stop first, then `after_commands` runs
    // (nothing calls into pages any more), then the page server stops, so the player never
    // talks to a client whose pages are already gone.
    void stop_services(const std::function<void()>& after_commands);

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

private:
    void stop_page_server();

    logger::sink::per_day_file_t file_;
    std::promise<void> server_listening_;
    std::thread server_thread_;
};

}  // namespace tovik::app
