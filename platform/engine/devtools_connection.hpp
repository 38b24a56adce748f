#pragma once
// One DevTools protocol conversation with a Chromium process over its pipe: numbered commands,
// the answers matched to them, and the events, read on the process's reader thread or on the
// engine's UI thread while that is idle (read_while_idle).
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/logger.hpp"
#include "platform/engine/chromium_process.hpp"

namespace engine {

class devtools_connection_t {
public:
    using reply_fn_t = std::function<void(const Json::Value& result, const Json::Value& error)>;
    struct callbacks_t {
        // Each event (a message without an id), on the thread that read it, in arrival order.
        std::function<void(Json::Value message)> on_event;
        // Runs an answer's callback; given in arrival order, so answers keep their place among
        // the events when both go to the same queue.
        std::function<void(std::function<void()>)> run_reply;
        // Once, on the reader thread, when the browser has closed its end of the pipe.
        std::function<void()> on_closed;
    };

    devtools_connection_t() = default;
    ~devtools_connection_t();
    devtools_connection_t(const devtools_connection_t&) = delete;
    devtools_connection_t& operator=(const devtools_connection_t&) = delete;

    bool start(const std::string& executable, const std::vector<std::string>& switches,
               logger::log_fn_t log, callbacks_t callbacks);
    // Thread-safe. An empty session addresses the browser itself; the reply, when given, runs
    // through run_reply. Nothing is sent once the connection has stopped.
    void send(const std::string& session, const std::string& method,
              Json::Value params = Json::Value(Json::objectValue), reply_fn_t reply = {});
    // Waits up to grace for the browser to leave (after it was asked to), then ends it; unanswered
    // commands are dropped.
    void stop(std::chrono::milliseconds grace);
    // For the engine's UI thread while idle: waits until wake_fd is readable or messages have
    // come, and handles those on this thread (see message_pipe_t::read_while_idle).
    void read_while_idle(int wake_fd) { process_.read_while_idle(wake_fd); }
    bool running() const { return running_; }
    // Where the browser stages downloads while it runs.
    std::filesystem::path download_folder() const;

private:
    void receive(std::string text);  // reader thread

    logger::log_fn_t log_;
    callbacks_t callbacks_;
    chromium_process_t process_;
    std::atomic<bool> running_{false};
    std::atomic<int> next_id_{0};
    std::mutex replies_mutex_;
    std::map<int, reply_fn_t> replies_;
};

}  // namespace engine
