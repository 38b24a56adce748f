/*
 * Carries the DevTools conversation over the Chromium process's pipe. start launches the process
 * and routes every incoming text to receive on the reader thread. send numbers each command and
 * files its reply callback under that id, and receive hands events to on_event and pops the
 * callback matching an answer's id. replies_ is shared between sending threads and the reader,
 * hence its mutex; stop clears it, so pending callbacks never run after it.
 */
#include "platform/engine/devtools_connection.hpp"

#include "foundation/json_text.hpp"
#include "foundation/log_format.hpp"

namespace engine {

devtools_connection_t::~devtools_connection_t() {
    // Zero grace: destruction does not wait for the browser to leave on its own.
    stop(std::chrono::milliseconds(0));
}

bool devtools_connection_t::start(const std::string& executable,
                                  const std::vector<std::string>& switches, logger::log_fn_t log,
                                  callbacks_t callbacks) {
    log_ = std::move(log);
    callbacks_ = std::move(callbacks);
    running_ = process_.start(executable, switches, log_,
                              [this](std::string text) { receive(std::move(text)); });
    return running_;
}

void devtools_connection_t::send(const std::string& session, const std::string& method,
                                 Json::Value params, reply_fn_t reply) {
    if (!running_) {
        return;
    }
    // The counter is atomic and pre-incremented, so ids start at 1 and concurrent senders never
    // share one.
    const int id = ++next_id_;
    Json::Value message;
    message["id"] = id;
    message["method"] = method;
    message["params"] = std::move(params);
    if (!session.empty()) {
        message["sessionId"] = session;
    }
    // The callback is filed before the write, so an answer that the reader thread gets at once
    // already finds it.
    if (reply) {
        std::lock_guard lock(replies_mutex_);
        replies_[id] = std::move(reply);
    }
    // A failed write removes the callback again, so it never runs.
    if (!process_.send(tovik::to_compact_json(message)) && reply) {
        std::lock_guard lock(replies_mutex_);
        replies_.erase(id);
    }
}

void devtools_connection_t::stop(std::chrono::milliseconds grace) {
    // exchange lets only the first caller go on, so stop runs once even from both the destructor
    // and an explicit call.
    if (!running_.exchange(false)) {
        return;
    }
    process_.stop(grace);
    std::lock_guard lock(replies_mutex_);
    replies_.clear();
}

std::filesystem::path devtools_connection_t::download_folder() const {
    return process_.download_folder();
}

void devtools_connection_t::receive(std::string text) {
    // An empty text marks the closed pipe, not a message.
    if (text.empty()) {
        if (callbacks_.on_closed) {
            callbacks_.on_closed();
        }
        return;
    }
    Json::Value message;
    if (!tovik::parse_json(text, message)) {
        log_format(log_, logger::level_t::warning, "engine: unreadable message: %s",
                   text.substr(0, 200));
        return;
    }
    if (!message.isMember("id")) {
        callbacks_.on_event(std::move(message));
        return;
    }
    reply_fn_t reply;
    {
        std::lock_guard lock(replies_mutex_);
        // An unknown id, such as a command sent without a callback or one dropped by stop, is
        // ignored.
        const auto found = replies_.find(message["id"].asInt());
        if (found == replies_.end()) {
            return;
        }
        reply = std::move(found->second);
        replies_.erase(found);
    }
    // The shared_ptr lets copies of the task share one message instead of copying it. The callback
    // runs through run_reply, outside the lock.
    auto answer = std::make_shared<Json::Value>(std::move(message));
    callbacks_.run_reply(
        [reply = std::move(reply), answer] { reply((*answer)["result"], (*answer)["error"]); });
}

}  // namespace engine
