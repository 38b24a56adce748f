/*
 * Runs the engine against one headless Chromium that every test of a suite shares, and records
 * everything the engine reports so tests can wait on it. recorder_t is the handler: each callback
 * appends to a vector under one mutex and then wakes waiters, and wait or wait_for checks a test's
 * condition with that mutex held. devtools_engine_test creates the server, recorder and engine
 * once per suite, connects the paint sink to the recorder before start, and tears all three down
 * in reverse. Its helpers open a browser and block until its main frame loads, evaluate script
 * synchronously, and poll a page's list until it is long enough.
 */
#pragma once
// The engine against real headless Chromium: one browser process for each test program, and
// a handler that records what the engine reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/json_text.hpp"
#include "platform/engine/engine.hpp"
#include "tests/e2e/support/loopback_http_server.hpp"

namespace engine_e2e {

// Upper bound for every wait here: wait, open, evaluate and wait_entries all use it.
inline constexpr auto deadline = std::chrono::seconds(20);

// Everything the engine reports, kept for the tests to wait on.
class recorder_t : public engine::handler_t {
public:
    // One call of the page binding, with its JSON payload already parsed so tests can look up the
    // tag field.
    struct binding_t {
        engine::browser_id_t browser;
        engine::frame_id_t frame;
        Json::Value payload;
        std::string origin;
    };

    void on_after_created(engine::browser_id_t browser) override {
        remember([&] {
            created.push_back(browser);
            events.push_back("created " + std::to_string(browser));
        });
    }
    void on_before_close(engine::browser_id_t browser) override {
        remember([&] { closed.push_back(browser); });
    }
    // Each request is recorded, and the answer comes from refuse_popups, which tests set before
    // each case.
    bool on_before_popup(const engine::popup_t& popup) override {
        remember([&] { popups.push_back(popup); });
        return refuse_popups;
    }
    void on_load_end(const engine::load_end_t& load) override {
        remember([&] {
            loads.push_back(load);
            events.push_back("load " + std::to_string(load.browser));
        });
    }
    void on_load_error(const engine::load_error_t& error) override {
        remember([&] { errors.push_back(error); });
    }
    // Parsing runs before the lock is taken, so only the push happens under the mutex.
    void on_binding_called(const engine::binding_call_t& call) override {
        Json::Value payload;
        tovik::parse_json(call.payload, payload);
        remember([&] { bindings.push_back({call.browser, call.frame, payload, call.origin}); });
    }
    // Answers true only for the key named F5; every other key gets false.
    bool on_pre_key_event(engine::browser_id_t, const engine::key_event_t& key) override {
        return key.key == "F5";
    }
    void paint(engine::paint_frame_t frame) {
        remember([&] { frames.push_back(std::move(frame)); });
    }
    // Counts every question in asked, so a test can check whether the filter was consulted, and
    // allows any URL that does not contain the text blocked.
    bool on_before_resource_load(const std::string& url) override {
        ++asked;
        return url.find("blocked") == std::string::npos;
    }

    // Waits until the condition holds over the records; false after the deadline.
    bool wait(const std::function<bool()>& condition) { return wait_for(deadline, condition); }
    // The condition runs with mutex held, so it may read the vectors directly; it is checked
    // before any waiting, so a record that is already present returns true at once.
    bool wait_for(std::chrono::milliseconds patience, const std::function<bool()>& condition) {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, patience, condition);
    }
    bool loaded(engine::browser_id_t browser, const std::string& url) {
        return std::any_of(loads.begin(), loads.end(), [&](const auto& load) {
            return load.browser == browser && load.url == url;
        });
    }
    // The first binding call whose payload names the given tag.
    std::optional<binding_t> binding(const std::string& tag) {
        for (const auto& call : bindings) {
            // The payload is a const value, so a payload without a tag reads as an empty string
            // and never matches a non-empty tag.
            if (call.payload["tag"].asString() == tag) {
                return call;
            }
        }
        return std::nullopt;
    }
    bool wait_binding(const std::string& tag) {
        return wait([&] { return binding(tag).has_value(); });
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<engine::browser_id_t> created;
    std::vector<std::string> events;
    std::vector<engine::load_end_t> loads;
    std::vector<engine::load_error_t> errors;
    std::vector<binding_t> bindings;
    std::vector<engine::paint_frame_t> frames;
    std::vector<engine::browser_id_t> closed;
    std::vector<engine::popup_t> popups;
    std::atomic<bool> refuse_popups{true};
    std::atomic<int> asked{0};  // requests the filter was asked about

private:
    template <class Change>
    void remember(Change change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        wake.notify_all();
    }
};

// Pages report through report(tag, value), the binding under another name.
inline const std::string document_script = R"(
window.__document_script_ran = true;
window.report = (tag, value) => globalThis.__test_host(JSON.stringify({tag, value: String(value)}));
)";

// An engine on the machine's Chromium whose pages report through the test binding.
inline engine::settings_t test_settings(std::vector<std::string> switches = {"--disable-gpu",
                                                                             "--no-proxy-server"}) {
    engine::settings_t settings;
    settings.executable = "/usr/bin/chromium";
    settings.switches = std::move(switches);
    settings.binding_name = "__test_host";
    settings.document_script = document_script;
    return settings;
}

class devtools_engine_test : public testing::Test {
protected:
    // Runs once per suite, so every test shares these static objects and one Chromium process; the
    // paint sink is set before start, so it is in place from the first browser on.
    static void SetUpTestSuite() {
        server = new e2e::loopback_http_server_t();
        recorder = new recorder_t();
        engine = engine::make_devtools_engine().release();
        // Other-site frames in processes of their own, whatever the machine's memory.
        const engine::settings_t settings =
            test_settings({"--disable-gpu", "--no-proxy-server", "--site-per-process"});
        engine->set_paint_sink(
            [](engine::paint_frame_t frame) { recorder->paint(std::move(frame)); });
        started = engine->start(settings, *recorder);
    }
    static void TearDownTestSuite() {
        // Shutdown comes first because the engine holds the recorder as its handler; the recorder
        // and server are deleted only after the engine has stopped.
        engine->shutdown();
        delete engine;
        delete recorder;
        delete server;
    }
    // Fails each test at once if the suite's engine did not start.
    void SetUp() override { ASSERT_TRUE(started); }

    // Opens a browser and waits until its main frame finished loading.
    engine::browser_id_t open(const std::string& url) {
        // Only a main-frame load of exactly this URL counts, so a subframe load or a load of a
        // different URL does not end the wait; EXPECT rather than ASSERT lets the id still be
        // returned.
        const engine::browser_id_t browser = engine->create_browser(url, 400, 300);
        EXPECT_NE(browser, 0);
        EXPECT_TRUE(recorder->wait([&] {
            for (const auto& load : recorder->loads) {
                if (load.browser == browser && load.main_frame && load.url == url) {
                    return true;
                }
            }
            return false;
        })) << url;
        return browser;
    }

    Json::Value evaluate(engine::frame_id_t frame, const std::string& script) {
        // The promise is shared with the callback, so it stays alive even if the callback fires
        // after this function returned; the success flag is ignored and only the value is kept.
        auto result = std::make_shared<std::promise<Json::Value>>();
        auto future = result->get_future();
        engine->evaluate(frame, script,
                         [result](bool, const Json::Value& value) { result->set_value(value); });
        EXPECT_EQ(future.wait_for(deadline), std::future_status::ready);
        return future.get();
    }

    // The page's list once it has that many entries, or what it has after the deadline.
    Json::Value wait_entries(engine::frame_id_t frame, const std::string& list,
                             Json::ArrayIndex at_least = 1) {
        // entries starts as a null value of size 0, so at least one evaluation runs before the
        // deadline; each pass sleeps 10 ms first, and with at_least 2 it keeps evaluating list
        // until the page's array holds two items.
        const auto end = std::chrono::steady_clock::now() + deadline;
        Json::Value entries;
        while (entries.size() < at_least && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            entries = evaluate(frame, list);
        }
        return entries;
    }

    static inline e2e::loopback_http_server_t* server = nullptr;
    static inline recorder_t* recorder = nullptr;
    static inline engine::engine_t* engine = nullptr;
    static inline bool started = false;
};

}  // namespace engine_e2e
