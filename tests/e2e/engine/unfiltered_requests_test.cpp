// An engine told not to filter requests lets every request go without asking the handler,
// while the page still gets the bridge and its loads are still reported.
#include "tests/e2e/engine/engine_fixture.hpp"

namespace engine_e2e {
namespace {

TEST(unfiltered_requests, go_out_unasked_and_the_page_still_loads_with_the_bridge) {
    e2e::loopback_http_server_t server;
    // Names the handler would refuse, were it asked.
    server.set(
        "/blocked/page.html",
        {200, "text/html",
         "<img src='/blocked/image.png'><script>report('page', location.pathname)</script>"});
    server.set("/blocked/image.png", {200, "image/png", ""});
    recorder_t recorder;
    const auto engine = engine::make_devtools_engine();
    engine::settings_t settings = test_settings();
    settings.filter_requests = false;
    ASSERT_TRUE(engine->start(settings, recorder));

    const auto browser = engine->create_browser(server.url("/blocked/page.html"), 400, 300);
    ASSERT_TRUE(recorder.wait_binding("page"));
    EXPECT_TRUE(recorder.wait([&] {
        return recorder.loaded(browser, server.url("/blocked/page.html")) &&
               server.hits("/blocked/image.png") == 1;
    }));
    EXPECT_EQ(recorder.asked, 0);
    engine->shutdown();
}

}  // namespace
}  // namespace engine_e2e
