// Script bridge round trips through real Chromium: a page calls a command that does nothing and
// waits for its callback, one call after another. Measured in the page, the same way, against
// puppeteer-core's exposeFunction round trip on the same Chromium; also the time from starting
// the engine to the main page's load end against puppeteer's launch and first page load.
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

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
  return {calls_per_second: n / (total / 1000), median_ms: times[n >> 1]};
}
function excute_cpp() {
  return new Promise((resolve) => { window.cb = resolve; ExcuteCpp('noop', '', 'cb'); });
}
</script>)";

struct figures_t {
    double startup_ms = 0;
    double calls_per_second = 0;
    double median_ms = 0;
};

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
    web.commands().add("noop", [](const std::string&) { return std::string(); });
    if (!web.init("/usr/bin/chromium") ||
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
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::stoi(argv[1]) : 2000;
    const int warmup = calls / 10;
    e2e::loopback_http_server_t server;
    server.set("/bench.html", {200, "text/html", bench_page});
    const std::string url = server.url("/bench.html");

    figures_t skivora, puppeteer;
    if (!ours(url, calls, warmup, skivora)) {
        std::fprintf(stderr, "our engine did not run the benchmark\n");
        return 1;
    }
    if (!peer(url, calls, warmup, puppeteer)) {
        std::fprintf(stderr, "puppeteer-core did not run the benchmark (npm install in %s?)\n",
                     PEER_SCRIPT);
        return 1;
    }
    std::printf("round trips page -> no-op command -> callback, %d sequential calls\n", calls);
    // The page's clock steps by 0.1 ms, so medians are multiples of it; the mean is the
    // inverse of the rate.
    std::printf("%-30s %10s %10s %10s %15s\n", "", "calls/s", "mean ms", "median ms",
                "start->load ms");
    for (const auto& [name, f] :
         {std::pair<const char*, const figures_t&>{"skivora ExcuteCpp", skivora},
          {"puppeteer-core exposeFunction", puppeteer}}) {
        std::printf("%-30s %10.0f %10.3f %10.1f %15.1f\n", name, f.calls_per_second,
                    1000.0 / f.calls_per_second, f.median_ms, f.startup_ms);
    }
    std::printf("rate ratio (skivora / puppeteer): %.2f\n",
                skivora.calls_per_second / puppeteer.calls_per_second);
    std::printf("median ratio (puppeteer / skivora): %.2f\n",
                puppeteer.median_ms / skivora.median_ms);
    std::printf("start-up ratio (puppeteer / skivora): %.2f\n",
                puppeteer.startup_ms / skivora.startup_ms);
    return 0;
}
