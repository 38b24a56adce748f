// Script bridge round trips through real Chromium: a page calls a command that does nothing and
// waits for its callback, one call after another. Measured in the page, the same way, against
// the protocol's floor (a binding call answered by an evaluate from the reader thread) and
// puppeteer-core's exposeFunction round trip on the same Chromium; also the time from starting
// the engine to the main page's load end against puppeteer's launch and first page load. The
// page is cross-origin isolated, which gives its clock microsecond steps.
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "bench/engine/call_clock.hpp"
#include "bench/engine/path_costs.hpp"
#include "bench/engine/protocol_floor.hpp"
#include "bench/engine/round_trip_figures.hpp"
#include "client/browser/web.hpp"
#include "foundation/json_text.hpp"
#include "tests/e2e/support/loopback_http_server.hpp"

namespace {

const std::string bench_page = R"(<!doctype html><title>bench</title><script>
async function run(n, call) {
  const times = new Float64Array(n);
  const start = performance.now();
  for (let i = 0; i < n; ++i) {
    const t = performance.now();
    await call();
    times[i] = performance.now() - t;
  }
  const total = performance.now() - start;
  times.sort();
  return {calls_per_second: n / (total / 1000), median_ms: times[n >> 1],
          fine_clock: self.crossOriginIsolated === true};
}
function floor_call() {
  return new Promise((resolve) => { window.floor_done = resolve; floor_binding(''); });
}
function excute_cpp() {
  return new Promise((resolve) => { window.cb = resolve; ExcuteCpp('noop', '', 'cb'); });
}
</script>)";

using figures_t = bench::round_trip_figures_t;

// The isolation that gives the page's clock its fine steps.
const std::string isolation_headers =
    "Cross-Origin-Opener-Policy: same-origin\r\n"
    "Cross-Origin-Embedder-Policy: require-corp\r\n";

bool ours(const std::string& url, int calls, int warmup, figures_t& figures) {
    std::mutex mutex;
    std::condition_variable wake;
    bool loaded = false;
    tovik::browser::event_handler_t::callables_t callables;
    callables.load_end = [&](const std::string& loaded_url) {
        if (loaded_url == url) {
            std::lock_guard lock(mutex);
            loaded = true;
            wake.notify_all();
        }
    };
    const auto started = std::chrono::steady_clock::now();
    tovik::browser::web_t web(callables);
    bench::call_clock_t clock;
    web.commands().add("noop", [&clock](const std::string&) {
        clock.mark();
        return std::string();
    });
    if (!web.init("/usr/bin/chromium", {url}) ||
        !web.create_browser(0, url, [](auto) { return std::string("main"); }, {0, 0, 800, 600})) {
        return false;
    }
    {
        std::unique_lock lock(mutex);
        if (!wake.wait_for(lock, std::chrono::seconds(30), [&] { return loaded; })) {
            return false;
        }
    }
    figures.startup_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    const auto evaluate = [&](const std::string& script) {
        auto result = std::make_shared<std::promise<Json::Value>>();
        auto future = result->get_future();
        web.engine().evaluate(
            web.engine().main_frame(web.find_browser("main")), script,
            [result](bool, const Json::Value& value) { result->set_value(value); });
        return future.get();
    };
    evaluate("run(" + std::to_string(warmup) + ", excute_cpp)");
    const Json::Value result = evaluate("run(" + std::to_string(calls) + ", excute_cpp)");
    figures.calls_per_second = result["calls_per_second"].asDouble();
    figures.median_ms = result["median_ms"].asDouble();
    figures.fine_clock = result["fine_clock"].asBool();
    figures.outside_median_ms = clock.median_ms(static_cast<std::size_t>(calls - 1));
    web.shutdown();
    return figures.calls_per_second > 0;
}

bool peer(const std::string& url, int calls, int warmup, figures_t& figures) {
    const std::string command = std::string("node ") + PEER_SCRIPT + " '" + url + "' " +
                                std::to_string(calls) + " " + std::to_string(warmup);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    if (pclose(pipe) != 0) {
        std::fprintf(stderr, "peer failed: %s\n", output.c_str());
        return false;
    }
    Json::Value result;
    if (!tovik::parse_json(output.substr(0, output.find_last_not_of('\n') + 1), result)) {
        std::fprintf(stderr, "peer said: %s\n", output.c_str());
        return false;
    }
    figures.startup_ms = result["startup_ms"].asDouble();
    figures.calls_per_second = result["calls_per_second"].asDouble();
    figures.median_ms = result["median_ms"].asDouble();
    figures.outside_median_ms = result["outside_median_ms"].asDouble();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::stoi(argv[1]) : 2000;
    const int warmup = calls / 10;
    e2e::loopback_http_server_t server;
    server.set("/bench.html", {200, "text/html", bench_page, isolation_headers});
    const std::string url = server.url("/bench.html");

    figures_t skivora, floor, puppeteer;
    if (!ours(url, calls, warmup, skivora)) {
        std::fprintf(stderr, "our engine did not run the benchmark\n");
        return 1;
    }
    if (!bench::protocol_floor(url, calls, warmup, floor)) {
        std::fprintf(stderr, "the protocol floor did not run\n");
        return 1;
    }
    if (!peer(url, calls, warmup, puppeteer)) {
        std::fprintf(stderr, "puppeteer-core did not run the benchmark (npm install in %s?)\n",
                     PEER_SCRIPT);
        return 1;
    }
    std::printf("round trips page -> no-op command -> callback, %d sequential calls\n", calls);
    // The mean is the inverse of the rate; medians in the page come from the page's clock,
    // medians from outside from the gaps between calls arriving on the native side.
    std::printf("%-30s %9s %9s %11s %13s %14s\n", "", "calls/s", "mean ms", "median ms",
                "outside ms", "start->load ms");
    for (const auto& [name, f] :
         {std::pair<const char*, const figures_t&>{"skivora ExcuteCpp", skivora},
          {"protocol floor (C++)", floor},
          {"puppeteer-core exposeFunction", puppeteer}}) {
        std::printf("%-30s %9.0f %9.3f %11.3f %13.3f %14.1f\n", name, f.calls_per_second,
                    1000.0 / f.calls_per_second, f.median_ms, f.outside_median_ms, f.startup_ms);
    }
    std::printf("page clock in our page: %s\n",
                skivora.fine_clock ? "fine (cross-origin isolated)" : "coarse (0.1 ms steps)");
    std::printf("median from outside, skivora / floor: %.2f\n",
                skivora.outside_median_ms / floor.outside_median_ms);
    std::printf("median from outside, puppeteer / skivora: %.2f\n",
                puppeteer.outside_median_ms / skivora.outside_median_ms);
    std::printf("rate ratio (skivora / puppeteer): %.2f\n",
                skivora.calls_per_second / puppeteer.calls_per_second);
    std::printf("start-up ratio (puppeteer / skivora): %.2f\n",
                puppeteer.startup_ms / skivora.startup_ms);

    // Where our time beyond the floor goes: the steps measured here, the rest is the bridge's
    // dispatch, the command and what the machine's load adds.
    const bench::path_costs_t costs = bench::measure_path_costs();
    const double extra_us = (skivora.outside_median_ms - floor.outside_median_ms) * 1000.0;
    const double steps_us = costs.parse_payload_us + costs.thread_hop_us + costs.requeue_us;
    std::printf("\nour median beyond the floor: %.1f us per call\n", extra_us);
    std::printf("  %-52s %8.2f us\n", "parsing the bridge payload", costs.parse_payload_us);
    std::printf("  %-52s %8.2f us\n", "thread hop, reader thread -> UI thread",
                costs.thread_hop_us);
    std::printf("  %-52s %8.2f us\n", "queueing the command on the UI thread", costs.requeue_us);
    std::printf("  %-52s %8.2f us\n", "dispatch, command and the rest", extra_us - steps_us);
    std::printf("shared with the floor, per call:\n");
    std::printf("  %-52s %8.2f us\n", "reading and parsing the binding call",
                costs.parse_message_us);
    std::printf("  %-52s %8.2f us\n", "composing and writing the answer", costs.write_us);
    return 0;
}
