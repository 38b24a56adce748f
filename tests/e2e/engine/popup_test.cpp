// Pop-ups: a refused one is never fetched by a window of its own, an accepted one is a browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/e2e/engine/engine_fixture.hpp"

namespace {

using engine_e2e::devtools_engine_test;

TEST_F(devtools_engine_test, a_refused_pop_up_is_fetched_only_where_the_opener_shows_it) {
    recorder->refuse_popups = true;
    server->set("/refused.html", {200, "text/html", "refused"});
    server->set("/opener.html",
                {200, "text/html", "<script>window.open('/refused.html')</script>opener"});
    // Not waiting for the opener's own load: the pop-up's URL replaces it at once.
    const auto browser = engine->create_browser(server->url("/opener.html"), 400, 300);
    // The engine sends the opener's frame where the pop-up would have gone.
    ASSERT_TRUE(
        recorder->wait([&] { return recorder->loaded(browser, server->url("/refused.html")); }));
    // A later page's full load lets any fetch of the closed pop-up show up first.
    server->set("/after.html", {200, "text/html", "after"});
    open(server->url("/after.html"));
    EXPECT_EQ(server->hits("/refused.html"), 1);
    std::lock_guard lock(recorder->mutex);
    ASSERT_EQ(recorder->popups.size(), 1u);
    EXPECT_EQ(recorder->popups[0].opener, browser);
    EXPECT_EQ(recorder->popups[0].url, server->url("/refused.html"));
}

TEST_F(devtools_engine_test, an_accepted_pop_up_becomes_a_browser_of_its_own) {
    recorder->refuse_popups = false;
    server->set("/accepted.html", {200, "text/html", "accepted"});
    server->set(
        "/opener2.html",
        {200, "text/html", "<script>onload=()=>window.open('/accepted.html')</script>opener"});
    const auto opener = open(server->url("/opener2.html"));
    ASSERT_TRUE(recorder->wait([&] {
        return std::any_of(recorder->loads.begin(), recorder->loads.end(), [&](const auto& load) {
            return load.browser != opener && load.url == server->url("/accepted.html");
        });
    }));
    std::lock_guard lock(recorder->mutex);
    EXPECT_FALSE(recorder->loaded(opener, server->url("/accepted.html")));
    EXPECT_EQ(server->hits("/accepted.html"), 1);
}

}  // namespace
