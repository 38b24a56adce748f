#pragma once
// The client's server for its own page files: HTTP/1.1 static files from the executable's
// directory, with its own log channel and timed tasks.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "client/server/server_config.hpp"
#include "foundation/logger.hpp"
#include "foundation/per_day_file.hpp"
#include "foundation/scheduler.hpp"

namespace tovik {

namespace server {
class http_server_t;
}

inline constexpr std::uint32_t ui_max_request_bytes = 10485760;
inline constexpr std::chrono::milliseconds ui_idle_timeout = std::chrono::seconds(10);

class local_server_t {
public:
    struct options_t {
        // Empty: the "local_svr" channel with its daily file.
        logger::log_fn_t log;
        // Empty: the executable's directory.
        std::filesystem::path document_root;
        std::chrono::milliseconds idle_timeout = ui_idle_timeout;
        // Empty: the address the configuration asks for (configured_listen_address).
        std::string address;
        // Told once the listener is open, so start-up need not sleep through its polls.
        std::function<void()> on_listening;
    };

    local_server_t();
    explicit local_server_t(options_t options);
    ~local_server_t();
    local_server_t(const local_server_t&) = delete;
    local_server_t& operator=(const local_server_t&) = delete;

    // Runs the server on the calling thread until stop; a failure to listen is logged and
    // ends the call.
    void start(const std::string& port);
    // Stops the running server (or the next one to start); callable from any thread.
    void stop();

    const server::server_config_t& config() const { return config_; }

private:
    options_t options_;
    std::shared_ptr<logger::logger_t> channel_;
    logger::log_fn_t log_;
    task::scheduler_t scheduler_;
    std::optional<logger::sink::per_day_file_t> file_;
    server::server_config_t config_;

    std::mutex mutex_;
    server::http_server_t* running_ = nullptr;
    bool stopped_ = false;
};

}  // namespace tovik
