// What a painting browser with an animated page costs the machine shown, against the same
// browser hidden, in the same run: processor time of this process and all its Chromium
// processes, as a share of one core, and their memory (PSS).
// Usage: hidden_page_bench [seconds per phase, 60 by default]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/support/process_tree.hpp"
#include "platform/engine/engine.hpp"
#include "tests/e2e/support/loopback_http_server.hpp"

namespace {

// Moves and recolours continuously, as a main page with an animation does.
const std::string animated_page = R"(<!doctype html><style>
html,body{margin:0;height:100%}
#box{width:200px;height:200px;background:red;animation:spin 2s linear infinite}
@keyframes spin{from{transform:translateX(0) rotate(0)}to{transform:translateX(400px) rotate(360deg)}}
</style><div id=box></div><script>
let n = 0;
(function tick() { document.title = String(++n); requestAnimationFrame(tick); })();
</script>)";

struct phase_t {
    double core_share = 0;
    double frames_per_second = 0;
    bench::tree_usage_t end;
};

phase_t measure(std::chrono::seconds length, const std::atomic<int>& frames) {
    const bench::tree_usage_t start = bench::process_tree_usage();
    const int first_frames = frames;
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(length);
    phase_t phase;
    phase.end = bench::process_tree_usage();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    phase.core_share = (phase.end.cpu_seconds - start.cpu_seconds) / seconds;
    phase.frames_per_second = (frames - first_frames) / seconds;
    return phase;
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds length(argc > 1 ? std::stoi(argv[1]) : 60);
    e2e::loopback_http_server_t server;
    server.set("/animated.html", {200, "text/html", animated_page});

    engine::handler_t handler;
    auto engine = engine::make_devtools_engine();
    std::atomic<int> frames{0};
    engine->set_paint_sink([&frames](engine::paint_frame_t) { ++frames; });
    engine::settings_t settings;
    settings.executable = "/usr/bin/chromium";
    settings.switches = {"--disable-gpu", "--no-proxy-server"};
    if (!engine->start(settings, handler)) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    const auto browser = engine->create_browser(server.url("/animated.html"), 1280, 720);
    // Painting starts once the page is there; the first frames show it has.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (frames == 0 && std::chrono::steady_clock::now() < deadline) {
        engine->start_painting(browser);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (frames == 0) {
        std::fprintf(stderr, "the page painted nothing\n");
        return 1;
    }
    const phase_t shown = measure(length, frames);
    engine->set_visible(browser, false);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // frames already on their way
    const phase_t hidden = measure(length, frames);
    engine->shutdown();

    std::printf("animated 1280x720 page, painted to a sink, %lld s each, same run\n",
                static_cast<long long>(length.count()));
    std::printf("%-8s %14s %10s %12s %10s\n", "", "cpu % of core", "frames/s", "PSS MiB",
                "processes");
    for (const auto& [name, phase] :
         {std::pair<const char*, const phase_t&>{"shown", shown}, {"hidden", hidden}}) {
        std::printf("%-8s %14.2f %10.1f %12.1f %10d\n", name, phase.core_share * 100,
                    phase.frames_per_second, phase.end.pss_kib / 1024.0, phase.end.processes);
    }
    std::printf("cpu ratio (hidden / shown): %.3f\n", hidden.core_share / shown.core_share);
    return 0;
}
