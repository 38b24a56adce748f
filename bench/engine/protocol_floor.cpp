/*
 * Drives a headless Chromium over the DevTools connection to time the barest page-to-native round
 * trip. start launches the browser, opens and attaches to a blank target, enables Runtime, adds
 * the floor_binding binding, navigates, and then polls until the page's run function exists. Each
 * of these steps goes through call, which blocks on an answer_t until its reply arrives or 60 s
 * pass. During run, the event callback answers each Runtime.bindingCalled itself: it marks the
 * clock and evaluates window.floor_done() with nothing queued between. The destructor closes the
 * browser and stops the connection.
 */
#include "bench/engine/protocol_floor.hpp"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

// Waits for a command's answer on the caller's thread.
class answer_t {
public:
    // The result is stored whatever the error was; ok_ is true only when the error is null.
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
        // After 60 s without a reply this returns false and leaves the caller's result untouched.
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

}  // namespace

protocol_floor_t::protocol_floor_t() = default;

protocol_floor_t::~protocol_floor_t() {
    // An empty session id addresses the browser itself, not the attached page.
    connection_.send("", "Browser.close");
    connection_.stop(std::chrono::seconds(5));
}

bool protocol_floor_t::call(const std::string& method, Json::Value params, Json::Value& result) {
    answer_t answer;
    connection_.send(session_, method, std::move(params), answer.reply());
    return answer.wait(result);
}

bool protocol_floor_t::evaluate(const std::string& script, Json::Value& value) {
    Json::Value params;
    params["expression"] = script;
    params["returnByValue"] = true;
    params["awaitPromise"] = true;
    return call("Runtime.evaluate", params, value);
}

bool protocol_floor_t::start(const std::string& url, double& startup_ms) {
    const auto started = std::chrono::steady_clock::now();
    engine::devtools_connection_t::callbacks_t callbacks;
    // Replies run at once on the thread that delivers them, so the waiter in call wakes without a
    // thread hop.
    callbacks.run_reply = [](std::function<void()> reply) { reply(); };
    callbacks.on_event = [this](const Json::Value& message) {
        if (message["method"].asString() != "Runtime.bindingCalled") {
            return;
        }
        // The mark comes before the answer is sent, so the clock records when the binding call
        // arrived.
        clock_.mark();
        Json::Value answer;
        answer["expression"] = "window.floor_done()";
        // The answer is evaluated in the execution context that raised the binding, through that
        // message's own session.
        answer["contextId"] = message["params"]["executionContextId"];
        connection_.send(message["sessionId"].asString(), "Runtime.evaluate", std::move(answer));
    };
    std::vector<std::string> switches{"--headless",
                                      "--no-first-run",
                                      "--disable-gpu",
                                      "--no-proxy-server",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync"};
    // Chromium will not start its sandbox as root, so it is turned off only in that case.
    if (geteuid() == 0) {
        switches.push_back("--no-sandbox");
    }
    if (!connection_.start("/usr/bin/chromium", switches, {}, std::move(callbacks))) {
        return false;
    }
    Json::Value result;
    Json::Value target;
    target["url"] = "about:blank";
    if (!call("Target.createTarget", target, result)) {
        return false;
    }
    Json::Value attach;
    attach["targetId"] = result["targetId"];
    attach["flatten"] = true;
    if (!call("Target.attachToTarget", attach, result)) {
        return false;
    }
    // Every later call carries this session id, so it goes to the page and not to the browser.
    session_ = result["sessionId"].asString();
    Json::Value binding;
    binding["name"] = "floor_binding";
    Json::Value navigate;
    navigate["url"] = url;
    // The binding outlives the process swap into the isolated page only with Runtime enabled.
    if (!call("Runtime.enable", Json::Value(Json::objectValue), result) ||
        !call("Runtime.addBinding", binding, result) || !call("Page.navigate", navigate, result)) {
        return false;
    }
    // Loaded once the page's loop exists and the document is complete.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 5 ms for up to 30 s. A failed evaluate counts as not ready yet.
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
    // Spans everything from launch to a ready page, including the polling.
    startup_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    return true;
}

std::optional<Json::Value> protocol_floor_t::run(int calls) {
    Json::Value result;
    // For example, calls = 1000 evaluates "run(1000, floor_call)". awaitPromise holds the reply
    // until the page's loop settles, and returnByValue brings its figures back as JSON.
    if (!evaluate("run(" + std::to_string(calls) + ", floor_call)", result)) {
        return std::nullopt;
    }
    return result["result"]["value"];
}

}  // namespace bench
