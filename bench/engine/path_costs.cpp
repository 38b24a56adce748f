#include "bench/engine/path_costs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "foundation/json_text.hpp"
#include "foundation/task_queue.hpp"

namespace bench {
namespace {

using steady = std::chrono::steady_clock;

constexpr int rounds = 20000;

// Mean microseconds of one run of step over many rounds.
template <class Step>
double mean_us(int count, Step step) {
    const auto start = steady::now();
    for (int i = 0; i < count; ++i) {
        step();
    }
    return std::chrono::duration<double, std::micro>(steady::now() - start).count() / count;
}

// A binding call as Chromium writes it.
const std::string binding_message =
    R"({"method":"Runtime.bindingCalled","params":{"name":"__skivora_bridge",)"
    R"("payload":"{\"f\":\"ExcuteCpp\",\"a\":[\"noop\",\"\",\"cb\"]}",)"
    R"("executionContextId":3},"sessionId":"5B0C0E8E0C1C4F3A8E1C5D2E6F7A8B9C"})";

// Mean one-way latency of handing a task to a waiting queue thread: half of a round trip
// there and back.
double thread_hop_us() {
    tovik::task_queue_t queue;
    queue.start();
    std::mutex mutex;
    std::condition_variable wake;
    const double round_trip = mean_us(rounds / 4, [&] {
        bool done = false;
        queue.push([&] {
            std::lock_guard lock(mutex);
            done = true;
            wake.notify_one();
        });
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return done; });
    });
    queue.stop();
    return round_trip / 2;
}

// Mean time from a task queueing another on its own thread to that one running.
double requeue_us() {
    tovik::task_queue_t queue;
    queue.start();
    std::mutex mutex;
    std::condition_variable wake;
    int left = rounds;
    std::function<void()> step = [&] {
        if (--left == 0) {
            std::lock_guard lock(mutex);
            wake.notify_one();
            return;
        }
        queue.push(step);
    };
    const auto start = steady::now();
    queue.push(step);
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return left == 0; });
    }
    const double us = std::chrono::duration<double, std::micro>(steady::now() - start).count();
    queue.stop();
    return us / rounds;
}

}  // namespace

path_costs_t measure_path_costs() {
    path_costs_t costs;
    Json::Value message;
    costs.parse_message_us = mean_us(rounds, [&] { tovik::parse_json(binding_message, message); });
    const std::string payload = message["params"]["payload"].asString();
    Json::Value call;
    costs.parse_payload_us = mean_us(rounds, [&] { tovik::parse_json(payload, call); });
    costs.thread_hop_us = thread_hop_us();
    costs.requeue_us = requeue_us();
    const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    costs.write_us = mean_us(rounds, [&] {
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
