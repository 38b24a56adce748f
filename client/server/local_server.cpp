/*
 * Runs an HTTP server for the executable's folder on the calling thread. It logs either through
 * the caller's log function or through a daily-file channel of its own. The constructor wires peer
 * checking and error logging into the configuration, and start fills in the rest and builds the
 * server. stop, callable from any thread, reaches the server through a pointer guarded by the
 * mutex.
 */
#include "client/server/local_server.hpp"

#include <exception>

#include "client/server/http_server.hpp"
#include "client/server/listen_address.hpp"
#include "client/server/peer_socket.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/log_format.hpp"

namespace tovik {

namespace {

std::shared_ptr<logger::logger_t> own_channel(const local_server_t::options_t& options) {
    // A channel is made only when no log function is given. Null tells the constructor to use
    // options.log instead.
    return options.log ? nullptr : std::make_shared<logger::logger_t>();
}

}  // namespace

local_server_t::local_server_t() : local_server_t(options_t{}) {}

local_server_t::local_server_t(options_t options)
    : options_(std::move(options)),
      channel_(own_channel(options_)),
      log_(channel_ ? logger::make_log_fn(channel_) : options_.log),
      scheduler_(log_) {
    if (channel_) {
        file_.emplace(channel_, scheduler_);
        file_->start("local_svr");
    }
    config_.is_own_peer = server::peer_is_own_process;
    config_.on_error = [log = log_](const std::string& message) {
        log_format(log, logger::level_t::error, "%s", message);
    };
}

local_server_t::~local_server_t() {
    stop();
    if (file_) {
        file_->flush();
    }
}

void local_server_t::start(const std::string& port) {
    log_format(log_, logger::level_t::info, "start timing task...");
    scheduler_.start();
    log_format(log_, logger::level_t::info, "start local server...");
    config_.max_request_bytes = ui_max_request_bytes;
    config_.idle_timeout = options_.idle_timeout;
    config_.document_root = options_.document_root.empty() ? to_path(exe_dir()).string()
                                                           : options_.document_root.string();
    config_.listeners = {
        {options_.address.empty() ? server::configured_listen_address() : options_.address, port}};
    try {
        server::http_server_t server(config_);
        {
            std::lock_guard lock(mutex_);
            // stop may have run before any server existed. stopped_ makes that stop hold, so start
            // returns without listening.
            if (stopped_) {
                return;
            }
            running_ = &server;
        }
        try {
            server.listen();
        } catch (...) {
            // The pointer is cleared before unwinding destroys the server, so stop never calls
            // into a server that is gone.
            std::lock_guard lock(mutex_);
            running_ = nullptr;
            throw;
        }
        if (options_.on_listening) {
            options_.on_listening();
        }
        server.run();
        // The pointer is cleared while the server still exists, for the same reason.
        std::lock_guard lock(mutex_);
        running_ = nullptr;
    } catch (const std::exception& error) {
        log_format(log_, logger::level_t::error, "local server on port %s failed: %s", port,
                   error.what());
    }
}

void local_server_t::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (running_ != nullptr) {
        running_->stop();
    }
}

}  // namespace tovik
