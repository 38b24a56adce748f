// Page commands while a frame of another site logs huge strings to the console: round trips
// page -> no-op command -> callback in the client's page, first with a quiet frame of that
// site (the peer, same run, same browser), then with the frame logging a string of the given
// size over and over. Prints the median and the slowest round trip of each and their ratios.
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bench/engine/main_page_script.hpp"
#include "client/browser/web.hpp"
#include "tests/e2e/support/loopback_http_server.hpp"

namespace {

// The page's run(n) awaits each ExcuteCpp callback before issuing the next call, so the calls run
// one at a time; with n = 300, the median is sorted index 150 (n >> 1) and the slowest is index
// 299. The text stops inside the iframe's quoted src, so the caller must append a URL and "'>".
const std::string calls_page = R"(<!doctype html><title>calls</title><script>
async function run(n) {
  const times = [];
  for (let i = 0; i < n; ++i) {
    const t = performance.now();
    await new Promise((resolve) => { window.cb = resolve; ExcuteCpp('noop', '', 'cb'); });
    times.push(performance.now() - t);
  }
  times.sort((a, b) => a - b);
  return {median_ms: times[n >> 1], slowest_ms: times[n - 1]};
}
</script><iframe src=')";

// In the page's script, megabytes << 20 is the string length in characters, so 100 gives
// 104857600. The setTimeout(log, 0) schedules the next log only after the current one returns.
std::string frame_page(int megabytes) {
    // Each log waits for the previous one to be out of the frame's hands.
    return "<!doctype html><script>const s = 'x'.repeat(" + std::to_string(megabytes) +
           " << 20); (function log() { console.log(s); setTimeout(log, 0); })();</script>";
}

// The web_t is created by start, and show and run depend on it, so start must succeed before
// either is called.
class client_page_t {
public:
    // If start never ran, there is no engine to shut down.
    ~client_page_t() {
        if (web_) {
            web_->shutdown();
        }
    }
    bool start(const std::string& url) {
        tovik::browser::event_handler_t::callables_t callables;
        // Load ends can arrive on another thread, so the URL is stored under the mutex and every
        // waiter is woken.
        callables.load_end = [this](const std::string& loaded) {
            std::lock_guard lock(mutex_);
            last_load_ = loaded;
            wake_.notify_all();
        };
        web_ = std::make_unique<tovik::browser::web_t>(callables);
        web_->commands().add("noop", [](const std::string&) { return std::string(); });
        // The browser is named "main" because run_in_main_page looks it up by that name. The &&
        // chain stops at the first step that fails.
        return web_->init("/usr/bin/chromium", {url}) &&
               web_->create_browser(0, url, [](auto) { return std::string("main"); },
                                    {0, 0, 800, 600}) &&
               loaded(url);
    }
    bool show(const std::string& url) {
        web_->navigate("main", url);
        return loaded(url);
    }
    // Returns nothing when the script threw or the frame is gone.
    std::optional<Json::Value> run(int calls) {
        return bench::run_in_main_page(*web_, "run(" + std::to_string(calls) + ")");
    }

private:
    bool loaded(const std::string& url) {
        std::unique_lock lock(mutex_);
        // Only a load end for exactly this URL counts. A load of any other URL keeps the wait
        // going until the 30 s limit, which returns false.
        return wake_.wait_for(lock, std::chrono::seconds(30), [&] { return last_load_ == url; });
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string last_load_;
    std::unique_ptr<tovik::browser::web_t> web_;
};

}  // namespace

int main(int argc, char** argv) {
    // std::stoi throws on a non-numeric argument.
    const int megabytes = argc > 1 ? std::stoi(argv[1]) : 100;
    const int calls = argc > 2 ? std::stoi(argv[2]) : 300;
    e2e::loopback_http_server_t server;
    server.set("/quiet.html", {200, "text/html", "<!doctype html>"});
    server.set("/flood.html", {200, "text/html", frame_page(megabytes)});
    server.set("/with-quiet.html",
               {200, "text/html", calls_page + server.other_site_url("/quiet.html") + "'>"});
    server.set("/with-flood.html",
               {200, "text/html", calls_page + server.other_site_url("/flood.html") + "'>"});

    client_page_t page;
    if (!page.start(server.url("/with-quiet.html"))) {
        std::fprintf(stderr, "the page did not load\n");
        return 1;
    }
    // Both runs use the same browser: the quiet page runs first, then the main frame is navigated
    // to the flooding one.
    const auto quiet = page.run(calls);
    if (!quiet || !page.show(server.url("/with-flood.html"))) {
        std::fprintf(stderr, "the quiet run or the flooded page failed\n");
        return 1;
    }
    const auto flooded = page.run(calls);
    if (!flooded) {
        std::fprintf(stderr, "the flooded run failed\n");
        return 1;
    }
    std::printf(
        "%d round trips page -> no-op command -> callback; the frame of another site "
        "logs %d MB strings in the second row\n",
        calls, megabytes);
    std::printf("%-22s %10s %12s\n", "", "median ms", "slowest ms");
    std::printf("%-22s %10.2f %12.2f\n", "quiet frame (peer)", (*quiet)["median_ms"].asDouble(),
                (*quiet)["slowest_ms"].asDouble());
    std::printf("%-22s %10.2f %12.2f\n", "flooding frame", (*flooded)["median_ms"].asDouble(),
                (*flooded)["slowest_ms"].asDouble());
    // A ratio above 1 means the flood slowed the calls; for example, 0.40 / 0.20 = 2.00.
    std::printf("median ratio (flooding / quiet): %.2f\n",
                (*flooded)["median_ms"].asDouble() / (*quiet)["median_ms"].asDouble());
    std::printf("slowest ratio (flooding / quiet): %.2f\n",
                (*flooded)["slowest_ms"].asDouble() / (*quiet)["slowest_ms"].asDouble());
    return 0;
}
