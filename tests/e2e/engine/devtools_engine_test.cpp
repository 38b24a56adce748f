// The engine against real headless Chromium: frames, scripts, loads, painting and input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/engine/engine_fixture.hpp"

namespace {

using engine_e2e::devtools_engine_test;

TEST_F(devtools_engine_test, binding_reaches_every_frame_and_script_runs_in_the_frame_asked) {
    server->set("/inner.html", {200, "text/html",
                                "<script>report('inner-' + location.hostname, "
                                "window.__document_script_ran)</script>"});
    server->set("/frames.html", {200, "text/html",
                                 "<script>report('main', window.__document_script_ran)</script>"
                                 "<iframe src='/inner.html'></iframe><iframe src='" +
                                     server->other_site_url("/inner.html") + "'></iframe>"});
    // The main page has two iframes loading the same inner page, one same-site and one other-site,
    // so three frames report.
    const auto browser = open(server->url("/frames.html"));
    ASSERT_TRUE(recorder->wait_binding("main"));
    ASSERT_TRUE(recorder->wait_binding("inner-127.0.0.1"));
    ASSERT_TRUE(recorder->wait_binding("inner-localhost"));

    std::vector<engine::frame_id_t> frames;
    {
        // The recorded binding calls are read with the recorder's mutex held.
        std::lock_guard lock(recorder->mutex);
        const std::string same_origin = server->url("");
        const std::string other_origin = server->other_site_url("");
        for (const auto& [tag, origin] :
             std::vector<std::pair<std::string, std::string>>{{"main", same_origin},
                                                              {"inner-127.0.0.1", same_origin},
                                                              {"inner-localhost", other_origin}}) {
            // wait_binding above has already seen this tag, so dereferencing the lookup is sound.
            const auto call = *recorder->binding(tag);
            // Each call names the origin of the document that made it.
            EXPECT_EQ(call.origin, origin) << tag;
            // The document script ran before the page's own script in every frame.
            EXPECT_EQ(call.payload["value"].asString(), "true") << tag;
            EXPECT_EQ(call.browser, browser) << tag;
            frames.push_back(call.frame);
        }
    }
    // The main page's call came from the main frame, and the two iframes' calls came from two
    // further frames, distinct from it and from each other.
    EXPECT_EQ(frames[0], engine->main_frame(browser));
    EXPECT_NE(frames[1], frames[0]);
    EXPECT_NE(frames[2], frames[0]);
    EXPECT_NE(frames[2], frames[1]);
    EXPECT_EQ(engine->frame_url(frames[2]), server->other_site_url("/inner.html"));

    // Script sent to a frame runs in that frame's document, the other-site one included.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string tag = "answer-" + std::to_string(i);
        // "answer-0" to "answer-2" go to the main frame and then each iframe. Every reply must
        // come back from the frame the script was sent to.
        ASSERT_TRUE(engine->run_script(frames[i], "report('" + tag + "', location.href)"));
        ASSERT_TRUE(recorder->wait_binding(tag)) << tag;
        std::lock_guard lock(recorder->mutex);
        EXPECT_EQ(recorder->binding(tag)->frame, frames[i]) << tag;
    }
    // A frame id that matches no frame makes run_script report failure.
    EXPECT_FALSE(engine->run_script(987654321, "1"));
    engine->close_browser(browser);
}

TEST_F(devtools_engine_test, script_reaches_the_new_document_after_navigation) {
    server->set("/first.html", {200, "text/html", "<title>first</title>"});
    server->set("/second.html", {200, "text/html", "<title>second</title>"});
    const auto browser = open(server->url("/first.html"));
    const auto frame = engine->main_frame(browser);
    EXPECT_EQ(evaluate(frame, "document.title").asString(), "first");
    engine->navigate(browser, server->url("/second.html"));
    // The title is read only once the second URL's load is recorded for this browser, so the
    // script reaches the new document rather than the old one.
    ASSERT_TRUE(recorder->wait([&] {
        return std::any_of(recorder->loads.begin(), recorder->loads.end(), [&](const auto& load) {
            return load.browser == browser && load.url == server->url("/second.html");
        });
    }));
    EXPECT_EQ(evaluate(engine->main_frame(browser), "document.title").asString(), "second");
    engine->close_browser(browser);
}

TEST_F(devtools_engine_test, load_end_carries_the_http_status) {
    struct case_t {
        std::string path;
        int status;
    };
    // "/missing.html" is never registered, so the server answers it with 404.
    const std::vector<case_t> cases{{"/ok.html", 200}, {"/missing.html", 404}};
    server->set("/ok.html", {200, "text/html", "ok"});
    for (const auto& c : cases) {
        const auto browser = open(server->url(c.path));
        // The load records are searched with the recorder's mutex held.
        std::lock_guard lock(recorder->mutex);
        const auto load = std::find_if(recorder->loads.begin(), recorder->loads.end(),
                                       [&](const auto& l) { return l.browser == browser; });
        ASSERT_NE(load, recorder->loads.end());
        EXPECT_EQ(load->http_status, c.status) << c.path;
        EXPECT_TRUE(load->main_frame);
    }
}

TEST_F(devtools_engine_test, failed_and_filtered_loads_report_network_error_codes) {
    struct case_t {
        std::string url;
        int code;
        std::string text;
    };
    // A port with nothing listening gives connection refused (-102). "/blocked.html" is expected
    // to be stopped before any request is made, reported as aborted (-3).
    const std::vector<case_t> cases{
        {"http://127.0.0.1:" + std::to_string(e2e::closed_loopback_port()) + "/", -102,
         "net::ERR_CONNECTION_REFUSED"},
        {server->url("/blocked.html"), -3, "net::ERR_ABORTED"},
    };
    for (const auto& c : cases) {
        const auto browser = engine->create_browser(c.url, 400, 300);
        ASSERT_TRUE(recorder->wait([&] {
            return std::any_of(recorder->errors.begin(), recorder->errors.end(),
                               [&](const auto& e) { return e.browser == browser; });
        })) << c.url;
        std::lock_guard lock(recorder->mutex);
        const auto error = std::find_if(recorder->errors.begin(), recorder->errors.end(),
                                        [&](const auto& e) { return e.browser == browser; });
        EXPECT_EQ(error->error_code, c.code) << c.url;
        EXPECT_EQ(error->error_text, c.text) << c.url;
        EXPECT_EQ(error->url, c.url);
        EXPECT_TRUE(error->main_frame);
    }
    // Zero hits shows the blocked load was stopped before any request reached the server.
    EXPECT_EQ(server->hits("/blocked.html"), 0);
}

TEST_F(devtools_engine_test, browsers_are_numbered_in_creation_order_and_created_before_loading) {
    server->set("/a.html", {200, "text/html", "a"});
    const auto first = engine->create_browser(server->url("/a.html"), 400, 300);
    const auto second = engine->create_browser(server->url("/a.html"), 400, 300);
    // Ids are handed out consecutively, so the second browser's id is the first's plus one.
    EXPECT_EQ(second, first + 1);
    // Waits until both browsers' "load" events have been recorded, in any order.
    ASSERT_TRUE(recorder->wait([&] {
        return std::count(recorder->events.begin(), recorder->events.end(),
                          "load " + std::to_string(second)) > 0 &&
               std::count(recorder->events.begin(), recorder->events.end(),
                          "load " + std::to_string(first)) > 0;
    }));
    std::lock_guard lock(recorder->mutex);
    // Gives an event's index in the recorded sequence; a smaller index means it was recorded
    // earlier.
    const auto position = [&](const std::string& event) {
        return std::find(recorder->events.begin(), recorder->events.end(), event) -
               recorder->events.begin();
    };
    // Each browser is reported created before the other's creation in order, and before its own
    // load.
    EXPECT_LT(position("created " + std::to_string(first)),
              position("created " + std::to_string(second)));
    EXPECT_LT(position("created " + std::to_string(first)),
              position("load " + std::to_string(first)));
    EXPECT_LT(position("created " + std::to_string(second)),
              position("load " + std::to_string(second)));
}

TEST_F(devtools_engine_test, a_slow_sink_still_ends_with_the_pages_last_change) {
    // The page paints fast for a while, then changes once more and stays still: that last
    // change must arrive even while the sink is slower than the page.
    server->set("/busy.html", {200, "text/html",
                               "<body style='margin:0'><script>"
                               "let n = 0; const end = performance.now() + 1500;"
                               "function step() {"
                               "  if (performance.now() < end) {"
                               "    document.body.style.background = `rgb(${n++ % 200},0,0)`;"
                               "    requestAnimationFrame(step);"
                               "  } else { document.body.style.background = 'rgb(0,0,255)'; }"
                               "}"
                               "requestAnimationFrame(step);</script></body>"});
    // Shared: the paint thread may still hold this sink when the test is over.
    auto slow = std::make_shared<std::atomic<bool>>(true);
    engine->set_paint_sink([slow](engine::paint_frame_t frame) {
        // A 150 ms sleep per frame makes the sink far slower than the page, which repaints on
        // every animation frame for 1.5 s.
        if (*slow) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        recorder->paint(std::move(frame));
    });
    const auto browser = open(server->url("/busy.html"));
    engine->start_painting(browser);
    // Only the newest non-empty frame of this browser counts. Its first pixel with alpha masked
    // off must be 0x0000ff, the final blue.
    const auto last_is_blue = [&] {
        for (auto f = recorder->frames.rbegin(); f != recorder->frames.rend(); ++f) {
            if (f->browser == browser && !f->argb.empty()) {
                return (f->argb[0] & 0xffffff) == 0x0000ff;
            }
        }
        return false;
    };
    // The eight-second wait gives the final frame time to arrive through the slow sink.
    const bool blue = recorder->wait_for(std::chrono::seconds(8), last_is_blue);
    *slow = false;
    engine->set_paint_sink([](engine::paint_frame_t frame) { recorder->paint(std::move(frame)); });
    engine->stop_painting(browser);
    engine->close_browser(browser);
    // The result is checked only after painting has stopped and the browser has closed, so that
    // cleanup runs whatever the outcome.
    EXPECT_TRUE(blue);
}

TEST_F(devtools_engine_test, painted_frame_keeps_per_pixel_alpha) {
    server->set("/paint.html",
                {200, "text/html",
                 "<style>html,body{margin:0;background:transparent}</style>"
                 "<div style='width:100px;height:50px;background:rgba(255,0,0,0.5)'></div>"
                 "<div style='width:100px;height:50px;background:rgb(0,0,255)'></div>"});
    const auto browser = open(server->url("/paint.html"));
    engine->start_painting(browser);
    // Pixels are stored row by row as ARGB words. For example, 0x80800000 gives {128, 0, 0, 128}
    // as red, green, blue, alpha.
    const auto pixel = [](const engine::paint_frame_t& frame, int x, int y) {
        const std::uint32_t argb = frame.argb[static_cast<std::size_t>(y) * frame.width + x];
        return std::vector<int>{static_cast<int>(argb >> 16 & 0xff),
                                static_cast<int>(argb >> 8 & 0xff), static_cast<int>(argb & 0xff),
                                static_cast<int>(argb >> 24)};
    };
    // Frames painted before the transparent background took effect are opaque.
    const auto transparent = [&](const engine::paint_frame_t& f) {
        // Only a frame of the full 400 by 300 size qualifies whose point (300, 200) is fully
        // transparent. That point lies outside both divs, which cover x 0–99 and y 0–99.
        return f.browser == browser && f.width == 400 && f.height == 300 &&
               pixel(f, 300, 200)[3] == 0;
    };
    ASSERT_TRUE(recorder->wait([&] {
        return std::any_of(recorder->frames.begin(), recorder->frames.end(), transparent);
    }));
    engine::paint_frame_t frame;
    {
        std::lock_guard lock(recorder->mutex);
        // The frame is copied while the lock is held, so it stays usable after the recorder
        // changes again.
        frame = *std::find_if(recorder->frames.begin(), recorder->frames.end(), transparent);
    }
    engine->stop_painting(browser);
    // Each channel may differ by up to 3 to allow for rounding. For example, half of 255 is 127.5
    // and is expected as 128.
    const auto near = [](const std::vector<int>& got, const std::vector<int>& want) {
        for (std::size_t i = 0; i < 4; ++i) {
            if (std::abs(got[i] - want[i]) > 3) {
                return false;
            }
        }
        return true;
    };
    const auto half_red = pixel(frame, 50, 25);
    // (50, 25) is inside the half-transparent red div; (50, 75) below is inside the opaque blue
    // one.
    EXPECT_TRUE(near(half_red, {128, 0, 0, 128})) << half_red[0] << "," << half_red[3];
    EXPECT_TRUE(near(pixel(frame, 50, 75), {0, 0, 255, 255}));
    engine->close_browser(browser);
}

TEST_F(devtools_engine_test, keys_go_to_the_page_unless_the_handler_consumes_them) {
    server->set("/keys.html",
                {200, "text/html",
                 "<script>window.keys=[];addEventListener('keydown',e=>keys.push(e.key))"
                 "</script>"});
    const auto browser = open(server->url("/keys.html"));
    for (const char* key : {"F5", "a"}) {
        engine::key_event_t down;
        down.type = engine::key_event_t::type_t::key_down;
        down.key = key;
        // Key codes are given in Windows form: 116 for F5 and 65 for "a".
        down.code = std::string(key) == "a" ? "KeyA" : key;
        down.windows_key_code = std::string(key) == "a" ? 65 : 116;
        engine->send_key_event(browser, down);
    }
    // The consumed key was offered first, so once "a" is there F5 had its chance.
    const Json::Value keys = wait_entries(engine->main_frame(browser), "keys");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].asString(), "a");
    engine->close_browser(browser);
}

TEST_F(devtools_engine_test, mouse_events_reach_the_page_where_they_point) {
    // With no margin, the page's client coordinates equal the coordinates sent, so the click
    // should be recorded as "40,30".
    server->set("/click.html",
                {200, "text/html",
                 "<style>html,body{margin:0}</style><script>window.clicks=[];"
                 "addEventListener('click',e=>clicks.push(e.clientX+','+e.clientY))</script>"});
    const auto browser = open(server->url("/click.html"));
    // A press and a release at the same point with a click count of 1 make one click.
    for (const auto type :
         {engine::mouse_event_t::type_t::pressed, engine::mouse_event_t::type_t::released}) {
        engine::mouse_event_t mouse;
        mouse.type = type;
        mouse.button = engine::mouse_event_t::button_t::left;
        mouse.x = 40;
        mouse.y = 30;
        mouse.click_count = 1;
        engine->send_mouse_event(browser, mouse);
    }
    const Json::Value clicks = wait_entries(engine->main_frame(browser), "clicks");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].asString(), "40,30");
    engine->close_browser(browser);
}

}  // namespace
