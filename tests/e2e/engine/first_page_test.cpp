// The first browser takes Chromium's own blank first page; closing it must leave the engine
// able to open the next one, with the bridge in both.
#include "tests/e2e/engine/engine_fixture.hpp"

namespace engine_e2e {
namespace {

TEST(first_page, the_first_browser_carries_the_bridge_and_closing_it_leaves_chromium_running) {
    e2e::loopback_http_server_t server;
    server.set("/one.html", {200, "text/html",
                             "<script>report('one', location.pathname + ' ' + innerWidth + 'x' + "
                             "innerHeight)</script>"});
    server.set("/two.html",
               {200, "text/html", "<script>report('two', location.pathname)</script>"});
    recorder_t recorder;
    const auto engine = engine::make_devtools_engine();
    const engine::settings_t settings = test_settings();
    ASSERT_TRUE(engine->start(settings, recorder));

    const auto first = engine->create_browser(server.url("/one.html"), 400, 300);
    ASSERT_TRUE(recorder.wait_binding("one"));
    EXPECT_EQ(recorder.binding("one")->browser, first);
    // Set up before it was asked for, the page still takes its size before its first line.
    EXPECT_EQ(recorder.binding("one")->payload["value"].asString(), "/one.html 400x300");
    EXPECT_TRUE(recorder.wait([&] { return recorder.loaded(first, server.url("/one.html")); }))
        << "the first page's navigation is reported";
    engine->close_browser(first);
    ASSERT_TRUE(recorder.wait([&] {
        return std::find(recorder.closed.begin(), recorder.closed.end(), first) !=
               recorder.closed.end();
    }));

    const auto second = engine->create_browser(server.url("/two.html"), 400, 300);
    ASSERT_TRUE(recorder.wait_binding("two")) << "Chromium ended with its last page";
    EXPECT_EQ(recorder.binding("two")->browser, second);
    engine->shutdown();
}

}  // namespace
}  // namespace engine_e2e
