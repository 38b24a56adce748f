#include "bench/engine/protocol_floor.hpp"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine/call_clock.hpp"
#include "platform/engine/devtools_connection.hpp"

namespace bench {
namespace {

// Waits for a command's answer on the caller's thread.
class answer_t {
public:
    engine::devtools_connection_t::reply_fn_t reply() {
        return [this](const Json::Value& result, const Json::Value& error) {
            std::lock_guard lock(mutex_);
            result_ = result;
            ok_ = error.isNull();
            done_ = true;
            wake_.notify_all();
        };
    }
    bool wait(Json::Value& result) {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) {
            return false;
        }
        result = result_;
        return ok_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool ok_ = false;
    Json::Value result_;
};

bool call(engine::devtools_connection_t& connection, const std::string& session,
          const std::string& method, Json::Value params, Json::Value& result) {
    answer_t answer;
    connection.send(session, method, std::move(params), answer.reply());
    return answer.wait(result);
}

}  // namespace

bool protocol_floor(const std::string& url, int calls, int warmup, round_trip_figures_t& figures) {
    const auto started = std::chrono::steady_clock::now();
    engine::devtools_connection_t connection;
    engine::devtools_connection_t::callbacks_t callbacks;
    callbacks.run_reply = [](std::function<void()> reply) { reply(); };
    call_clock_t clock;
    callbacks.on_event = [&](const Json::Value& message) {
        if (message["method"].asString() != "Runtime.bindingCalled") {
            return;
        }
        clock.mark();
        Json::Value answer;
        answer["expression"] = "window.floor_done()";
        answer["contextId"] = message["params"]["executionContextId"];
        connection.send(message["sessionId"].asString(), "Runtime.evaluate", std::move(answer));
    };
    std::vector<std::string> switches{"--headless",
                                      "--no-first-run",
                                      "--disable-gpu",
                                      "--no-proxy-server",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync"};
    if (geteuid() == 0) {
        switches.push_back("--no-sandbox");
    }
    if (!connection.start("/usr/bin/chromium", switches, {}, std::move(callbacks))) {
        return false;
    }
    Json::Value result;
    Json::Value target;
    target["url"] = "about:blank";
    if (!call(connection, "", "Target.createTarget", target, result)) {
        return false;
    }
    Json::Value attach;
    attach["targetId"] = result["targetId"];
    attach["flatten"] = true;
    if (!call(connection, "", "Target.attachToTarget", attach, result)) {
        return false;
    }
    const std::string session = result["sessionId"].asString();
    Json::Value binding;
    binding["name"] = "floor_binding";
    Json::Value navigate;
    navigate["url"] = url;
    // The binding outlives the process swap into the isolated page only with Runtime enabled.
    if (!call(connection, session, "Runtime.enable", Json::Value(Json::objectValue), result) ||
        !call(connection, session, "Runtime.addBinding", binding, result) ||
        !call(connection, session, "Page.navigate", navigate, result)) {
        return false;
    }
    const auto evaluate = [&](const std::string& script, Json::Value& value) {
        Json::Value params;
        params["expression"] = script;
        params["returnByValue"] = true;
        params["awaitPromise"] = true;
        return call(connection, session, "Runtime.evaluate", params, value);
    };
    // Loaded once the page's loop exists and the document is complete.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (evaluate("document.readyState === 'complete' && typeof run === 'function'", result) &&
            result["result"]["value"].asBool()) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    figures.startup_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    if (!evaluate("run(" + std::to_string(warmup) + ", floor_call)", result) ||
        !evaluate("run(" + std::to_string(calls) + ", floor_call)", result)) {
        return false;
    }
    figures.calls_per_second = result["result"]["value"]["calls_per_second"].asDouble();
    figures.median_ms = result["result"]["value"]["median_ms"].asDouble();
    figures.fine_clock = result["result"]["value"]["fine_clock"].asBool();
    figures.outside_median_ms = clock.median_ms(static_cast<std::size_t>(calls - 1));
    connection.send("", "Browser.close");
    connection.stop(std::chrono::seconds(5));
    return figures.calls_per_second > 0;
}

}  // namespace bench
