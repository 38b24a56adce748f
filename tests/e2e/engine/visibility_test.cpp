// A hidden browser paints nothing and its page knows it is hidden; shown again it paints its
// current state at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/e2e/engine/engine_fixture.hpp"

namespace {

using engine_e2e::devtools_engine_test;

TEST_F(devtools_engine_test, a_hidden_browser_paints_nothing_until_shown_again) {
    server->set("/shown.html",
                {200, "text/html",
                 "<style>html,body{margin:0;height:100%;background:rgb(255,0,0)}</style><script>"
                 "window.states=[];document.addEventListener('visibilitychange',"
                 "()=>states.push(document.visibilityState))</script>"});
    const auto browser = open(server->url("/shown.html"));
    const auto frame = engine->main_frame(browser);
    // Makes a predicate that looks for a 400-wide frame of this browser whose first pixel has the
    // given red and green. The pixel is ARGB, so opaque rgb(255,0,0) is 0xFFFF0000, which gives
    // red 255 and green 0. red and green are copied because the predicate outlives this call.
    const auto painted = [&](std::uint32_t red, std::uint32_t green) {
        return [&, red, green] {
            return std::any_of(recorder->frames.begin(), recorder->frames.end(),
                               [&](const engine::paint_frame_t& f) {
                                   return f.browser == browser && f.width == 400 &&
                                          (f.argb[0] >> 16 & 0xff) == red &&
                                          (f.argb[0] >> 8 & 0xff) == green;
                               });
        };
    };
    // Frames arrive only after painting is started, so a red frame proves painting works before
    // the browser is hidden.
    engine->start_painting(browser);
    ASSERT_TRUE(recorder->wait(painted(255u, 0u)));

    engine->set_visible(browser, false);
    // The page's visibilitychange listener should have pushed exactly one state by now.
    const Json::Value hidden = wait_entries(frame, "states");
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].asString(), "hidden");
    EXPECT_EQ(evaluate(frame, "document.visibilityState").asString(), "hidden");
    {
        // Frames from before hiding are dropped, so the check below sees only frames that came
        // after it.
        std::lock_guard lock(recorder->mutex);
        recorder->frames.clear();
    }
    // What changes while hidden is not painted.
    ASSERT_TRUE(engine->run_script(frame, "document.body.style.background='rgb(0,255,0)'"));
    // Two seconds with no frame from this browser are taken as painting nothing while hidden.
    EXPECT_FALSE(recorder->wait_for(std::chrono::seconds(2), [&] {
        return std::any_of(recorder->frames.begin(), recorder->frames.end(),
                           [&](const auto& f) { return f.browser == browser; });
    }));

    // Shown again, the page's current state comes at once, with nothing else changing.
    engine->set_visible(browser, true);
    // A green frame shows that the change made while hidden is painted once the browser is shown
    // again.
    EXPECT_TRUE(recorder->wait(painted(0u, 255u)));
    const Json::Value states = wait_entries(frame, "states", 2);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1].asString(), "visible");
    engine->stop_painting(browser);
    engine->close_browser(browser);
}

// Visibility and painting are requested right after create_browser, before any load, and each must
// still apply to its own browser.
TEST_F(devtools_engine_test, painting_and_hiding_asked_for_during_creation_take_effect) {
    server->set("/early.html", {200, "text/html", "<title>early</title>"});
    const std::string url = server->url("/early.html");
    const auto hidden = engine->create_browser(url, 400, 300);
    engine->set_visible(hidden, false);
    const auto painting = engine->create_browser(url, 400, 300);
    engine->start_painting(painting);
    // Both loads and at least one frame from the painting browser must arrive before the states
    // are read.
    ASSERT_TRUE(recorder->wait([&] {
        return recorder->loaded(hidden, url) && recorder->loaded(painting, url) &&
               std::any_of(recorder->frames.begin(), recorder->frames.end(),
                           [&](const auto& f) { return f.browser == painting; });
    }));
    EXPECT_EQ(evaluate(engine->main_frame(hidden), "document.visibilityState").asString(),
              "hidden");
    EXPECT_EQ(evaluate(engine->main_frame(painting), "document.visibilityState").asString(),
              "visible");
    engine->stop_painting(painting);
    engine->close_browser(hidden);
    engine->close_browser(painting);
}

}  // namespace
