#include "bench/engine/path_costs.hpp"

#include <fcntl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "client/api/command_dispatch.hpp"
#include "client/browser/bridge_script.hpp"
#include "foundation/json_text.hpp"
#include "platform/engine/message_pipe.hpp"
#include "platform/engine/target_table.hpp"
#include "platform/engine/ui_loop.hpp"

namespace bench {
namespace {

using steady = std::chrono::steady_clock;

constexpr int rounds = 20000;

// Mean microseconds of one run of step over many rounds, on the wall clock.
template <class Step>
double wall_us(int count, Step step) {
    const auto start = steady::now();
    for (int i = 0; i < count; ++i) {
        step();
    }
    return std::chrono::duration<double, std::micro>(steady::now() - start).count() / count;
}

double thread_cpu_us() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Mean processor time of one run of step: the work itself, whatever the machine's load makes
// of it on the wall clock.
template <class Step>
double cpu_us(int count, Step step) {
    const double start = thread_cpu_us();
    for (int i = 0; i < count; ++i) {
        step();
    }
    return (thread_cpu_us() - start) / count;
}

// A binding call as Chromium writes it.
const std::string binding_message =
    R"({"method":"Runtime.bindingCalled","params":{"name":"__skivora_bridge",)"
    R"("payload":"{\"f\":\"ExcuteCpp\",\"a\":[\"noop\",\"\",\"cb\"]}",)"
    R"("executionContextId":3},"sessionId":"5B0C0E8E0C1C4F3A8E1C5D2E6F7A8B9C"})";

// Mean one-way latency of handing a task to the engine's UI thread waiting for work: half of a
// round trip there and back. Our calls take it only when the UI thread was busy as they came.
double thread_hop_us() {
    engine::ui_loop_t loop;
    loop.start({});
    std::mutex mutex;
    std::condition_variable wake;
    const double round_trip = wall_us(rounds / 4, [&] {
        bool done = false;
        loop.push([&] {
            std::lock_guard lock(mutex);
            done = true;
            wake.notify_one();
        });
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return done; });
    });
    loop.stop();
    return round_trip / 2;
}

// Mean time from a task queueing another on the UI thread to that one running.
double requeue_us() {
    engine::ui_loop_t loop;
    loop.start({});
    std::mutex mutex;
    std::condition_variable wake;
    int left = rounds;
    std::function<void()> step = [&] {
        if (--left == 0) {
            std::lock_guard lock(mutex);
            wake.notify_one();
            return;
        }
        loop.push(step);
    };
    const auto start = steady::now();
    loop.push(step);
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return left == 0; });
    }
    const double us = std::chrono::duration<double, std::micro>(steady::now() - start).count();
    loop.stop();
    return us / rounds;
}

// Each time the UI thread goes from reading the pipe to work and back, it sets the timer that
// would let the reader thread take over, then stops it.
double watch_timer_us() {
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    itimerspec grace{};
    grace.it_value.tv_nsec = std::chrono::nanoseconds(engine::message_pipe_t::busy_grace).count();
    const itimerspec off{};
    const double us = cpu_us(rounds, [&] {
        timerfd_settime(timer, 0, &grace, nullptr);
        timerfd_settime(timer, 0, &off, nullptr);
    });
    close(timer);
    return us;
}

Json::Value json(const std::string& text) {
    Json::Value value;
    tovik::parse_json(text, value);
    return value;
}

// What the engine looks up for one call: the caller by its context, then the frame's route
// for the callback, each under the table's lock.
double lookups_us() {
    engine::target_table_t table;
    std::mutex table_mutex;
    table.set_attached_to_browser(true);
    const auto browser = table.next_browser_id();
    table.request_browser(browser, "http://127.0.0.1:8080/", 800, 600);
    table.browser_requested(browser, "PAGE", true);
    table.page_attached("PAGE", "S1", json(R"({"targetId":"PAGE","type":"page"})"));
    table.adopt(browser, "S1", "PAGE");
    table.frame_navigated("S1", json(R"({"id":"PAGE","loaderId":"L1",
        "url":"http://127.0.0.1:8080/","securityOrigin":"http://127.0.0.1:8080"})"));
    table.context_created("S1", json(R"({"id":3,"origin":"http://127.0.0.1:8080",
        "auxData":{"isDefault":true,"type":"default","frameId":"PAGE"}})"));
    return cpu_us(rounds, [&] {
        std::optional<engine::binding_call_t> call;
        {
            std::lock_guard lock(table_mutex);
            call = table.binding_caller("S1", 3);
        }
        {
            std::lock_guard lock(table_mutex);
            table.main_frame(call->browser);
        }
        {
            std::lock_guard lock(table_mutex);
            table.frame_browser(call->frame);
        }
        std::lock_guard lock(table_mutex);
        table.frame_route(call->frame);
    });
}

// The command table, a no-op command and the callback's script, with the frame's script run
// as the engine sends it.
double dispatch_us() {
    tovik::command_registry_t registry;
    registry.add("noop", [](const std::string&) { return std::string(); });
    tovik::browser_host_t host;
    host.run_in_frame = [](std::int32_t, std::int64_t, const std::string& script) {
        Json::Value message;
        message["id"] = 12345;
        message["method"] = "Runtime.evaluate";
        message["params"]["expression"] = script;
        message["params"]["contextId"] = 3;
        message["sessionId"] = "5B0C0E8E0C1C4F3A8E1C5D2E6F7A8B9C";
        return !tovik::to_compact_json(message).empty();
    };
    host.report = [](const std::string&) {};
    const tovik::js_call_t call{"cb", "", "noop", 1, 1};
    return cpu_us(rounds, [&] { tovik::dispatch_call(registry, host, call); });
}

}  // namespace

path_costs_t measure_path_costs() {
    path_costs_t costs;
    Json::Value message;
    costs.parse_message_us = cpu_us(rounds, [&] { tovik::parse_json(binding_message, message); });
    const std::string payload = message["params"]["payload"].asString();
    costs.parse_payload_us =
        cpu_us(rounds, [&] { return tovik::browser::read_bridge_payload(payload).has_value(); });
    costs.lookups_us = lookups_us();
    costs.dispatch_us = dispatch_us();
    costs.thread_hop_us = thread_hop_us();
    costs.requeue_us = requeue_us();
    costs.watch_timer_us = watch_timer_us();
    const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    costs.write_us = cpu_us(rounds, [&] {
        Json::Value answer;
        answer["id"] = 12345;
        answer["method"] = "Runtime.evaluate";
        answer["params"]["expression"] = "cb('')";
        answer["params"]["contextId"] = 3;
        answer["sessionId"] = "5B0C0E8E0C1C4F3A8E1C5D2E6F7A8B9C";
        const std::string text = tovik::to_compact_json(answer);
        if (write(sink, text.c_str(), text.size() + 1) < 0) {
            return;
        }
    });
    close(sink);
    return costs;
}

}  // namespace bench
