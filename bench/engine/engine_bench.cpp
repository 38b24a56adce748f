// Script bridge round trips through real Chromium: a page calls a command that does nothing and
// waits for its callback, one call after another. Measured in the page, the same way, against
// the protocol's floor (a binding call answered by an evaluate from the reader thread) and
// puppeteer-core's exposeFunction round trip on the same Chromium; also the time from starting
// the engine to the main page's load end against puppeteer's launch and first page load. Our
// bridge and the floor take turns in batches of calls, so that the machine's changing load
// falls on both alike. The page is cross-origin isolated, which gives its clock microsecond
// steps where the browser honours it.
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/engine/call_clock.hpp"
#include "bench/engine/main_page_script.hpp"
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
  return {calls_per_second: n / (total / 1000), median_ms: times[n >> 1], total_ms: total,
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

// Our bridge: the browser host with one no-op command, as the client registers its commands.
class our_bridge_t {
public:
    our_bridge_t() = default;
    ~our_bridge_t() {
        if (web_) {
            web_->shutdown();
        }
    }
    our_bridge_t(const our_bridge_t&) = delete;
    our_bridge_t& operator=(const our_bridge_t&) = delete;

    bool start(const std::string& url, double& startup_ms) {
        tovik::browser::event_handler_t::callables_t callables;
        callables.load_end = [this, url](const std::string& loaded_url) {
            if (loaded_url == url) {
                std::lock_guard lock(mutex_);
                loaded_ = true;
                wake_.notify_all();
            }
        };
        const auto started = std::chrono::steady_clock::now();
        web_ = std::make_unique<tovik::browser::web_t>(callables);
        web_->commands().add("noop", [this](const std::string&) {
            clock_.mark();
            return std::string();
        });
        if (!web_->init("/usr/bin/chromium", {url}) ||
            !web_->create_browser(0, url, [](auto) { return std::string("main"); },
                                  {0, 0, 800, 600})) {
            return false;
        }
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, std::chrono::seconds(30), [this] { return loaded_; })) {
            return false;
        }
        startup_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        return true;
    }
    std::optional<Json::Value> run(int calls) {
        return bench::run_in_main_page(*web_, "run(" + std::to_string(calls) + ", excute_cpp)");
    }
    bench::call_clock_t& clock() { return clock_; }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool loaded_ = false;
    bench::call_clock_t clock_;
    std::unique_ptr<tovik::browser::web_t> web_;
};

// One contender's page figures over its batches.
struct page_tally_t {
    int calls = 0;
    double total_ms = 0;
    std::vector<double> medians;
    bool fine_clock = false;

    void add(int batch_calls, const Json::Value& result) {
        calls += batch_calls;
        total_ms += result["total_ms"].asDouble();
        medians.push_back(result["median_ms"].asDouble());
        fine_clock = result["fine_clock"].asBool();
    }
    void fill(figures_t& figures) {
        figures.calls_per_second = total_ms > 0 ? calls / (total_ms / 1000) : 0;
        std::nth_element(medians.begin(), medians.begin() + medians.size() / 2, medians.end());
        figures.median_ms = medians.empty() ? 0 : medians[medians.size() / 2];
        figures.fine_clock = fine_clock;
    }
};

// Runs both loops in turns of batch calls, each pair in the other order than the last.
bool take_turns(our_bridge_t& skivora, bench::protocol_floor_t& floor, int calls, int warmup,
                figures_t& ours, figures_t& floors) {
    constexpr int batch = 100;
    if (!skivora.run(warmup) || !floor.run(warmup)) {
        return false;
    }
    skivora.clock().reset();
    floor.clock().reset();
    page_tally_t our_pages, floor_pages;
    const auto turn = [batch](auto& contender, page_tally_t& tally) {
        contender.clock().pause();
        const auto result = contender.run(batch);
        if (result) {
            tally.add(batch, *result);
        }
        return result.has_value();
    };
    for (int done = 0, pair = 0; done < calls; done += batch, ++pair) {
        const bool ours_first = pair % 2 == 0;
        if (!(ours_first ? turn(skivora, our_pages) && turn(floor, floor_pages)
                         : turn(floor, floor_pages) && turn(skivora, our_pages))) {
            return false;
        }
    }
    our_pages.fill(ours);
    floor_pages.fill(floors);
    ours.outside_median_ms = skivora.clock().median_ms();
    floors.outside_median_ms = floor.clock().median_ms();
    return true;
}

std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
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
    const int calls = argc > 1 ? std::stoi(argv[1]) : 10000;
    const int warmup = calls / 10;
    e2e::loopback_http_server_t server;
    server.set("/bench.html", {200, "text/html", bench_page, isolation_headers});
    const std::string url = server.url("/bench.html");

    std::printf("load average before: %s\n", load_average().c_str());
    figures_t skivora, floor, puppeteer;
    {
        our_bridge_t ours;
        bench::protocol_floor_t floors;
        if (!ours.start(url, skivora.startup_ms)) {
            std::fprintf(stderr, "our engine did not load the benchmark page\n");
            return 1;
        }
        if (!floors.start(url, floor.startup_ms)) {
            std::fprintf(stderr, "the protocol floor did not load the benchmark page\n");
            return 1;
        }
        if (!take_turns(ours, floors, calls, warmup, skivora, floor)) {
            std::fprintf(stderr, "the page loops did not run\n");
            return 1;
        }
    }
    if (!peer(url, calls, warmup, puppeteer)) {
        std::fprintf(stderr, "puppeteer-core did not run the benchmark (npm install in %s?)\n",
                     PEER_SCRIPT);
        return 1;
    }
    std::printf(
        "round trips page -> no-op command -> callback, %d sequential calls each; ours and "
        "the floor in turns of 100\n",
        calls);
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

    // Where our time beyond the floor goes: each step of our path timed here on its own, and
    // what is left, which is the machine's load on our wake-ups and caches (and Chromium's
    // work for our page beyond the floor's). The UI thread reads the call itself when it is
    // idle, as the floor's reader thread does; the event and then the command are queued
    // behind earlier work on it.
    const bench::path_costs_t costs = bench::measure_path_costs();
    const double extra_us = (skivora.outside_median_ms - floor.outside_median_ms) * 1000.0;
    const std::pair<const char*, double> steps[] = {
        {"parsing the bridge payload", costs.parse_payload_us},
        {"looking up the calling frame and its route", costs.lookups_us},
        {"queueing the event and the command on the UI thread", 2 * costs.requeue_us},
        {"setting and stopping the reader thread's timer", costs.watch_timer_us},
        {"dispatch: command table, command, callback script", costs.dispatch_us},
    };
    double steps_us = 0;
    std::printf("\nour median beyond the floor: %.1f us per call\n", extra_us);
    for (const auto& [name, us] : steps) {
        std::printf("  %-52s %8.2f us\n", name, us);
        steps_us += us;
    }
    std::printf("  %-52s %8.2f us\n", "the rest (wake-ups and caches under load)",
                extra_us - steps_us);
    std::printf("only for a call that finds the UI thread busy:\n");
    std::printf("  %-52s %8.2f us\n", "thread hop, reader thread -> UI thread",
                costs.thread_hop_us);
    std::printf("shared with the floor, per call:\n");
    std::printf("  %-52s %8.2f us\n", "reading and parsing the binding call",
                costs.parse_message_us);
    std::printf("  %-52s %8.2f us\n", "composing and writing the answer", costs.write_us);
    std::printf("load average after: %s\n", load_average().c_str());
    return 0;
}
