// Keys and mouse events reach the page in the order they were sent, whatever their kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/engine/engine_fixture.hpp"

namespace {

using engine_e2e::devtools_engine_test;

// Builds a key-down for a lowercase letter and gets code and Windows key code by shifting it to
// upper case: 'c' gives code KeyC and key code 67. No key-up is sent.
engine::key_event_t key_down(const std::string& key) {
    engine::key_event_t down;
    down.type = engine::key_event_t::type_t::key_down;
    down.key = key;
    down.code = "Key" + std::string(1, static_cast<char>(key[0] - 'a' + 'A'));
    down.windows_key_code = key[0] - 'a' + 'A';
    return down;
}

// A left-button event at height 10 with a click count of one; only x changes between rounds.
engine::mouse_event_t mouse(engine::mouse_event_t::type_t type, double x) {
    engine::mouse_event_t event;
    event.type = type;
    event.button = engine::mouse_event_t::button_t::left;
    event.x = x;
    event.y = 10;
    event.click_count = 1;
    return event;
}

TEST_F(devtools_engine_test, keys_and_clicks_arrive_in_the_order_sent) {
    // Zero margins and full height make the document cover the view, so a click at x reaches the
    // page with clientX equal to x.
    server->set("/order.html",
                {200, "text/html",
                 "<style>html,body{margin:0;height:100%}</style><script>window.seen=[];"
                 "addEventListener('keydown',e=>seen.push(e.key));"
                 "addEventListener('click',e=>seen.push('click@'+e.clientX))</script>"});
    const auto browser = open(server->url("/order.html"));
    using type_t = engine::mouse_event_t::type_t;
    std::vector<std::string> expected;
    // Five rounds interleave a key and a click, so expected becomes a, click@10, b, click@11 and
    // on through e, click@14.
    for (int round = 0; round < 5; ++round) {
        const std::string key(1, static_cast<char>('a' + round));
        engine->send_key_event(browser, key_down(key));
        const double x = 10 + round;
        engine->send_mouse_event(browser, mouse(type_t::pressed, x));
        engine->send_mouse_event(browser, mouse(type_t::released, x));
        expected.push_back(key);
        expected.push_back("click@" + std::to_string(10 + round));
    }
    // Waits for all ten entries before comparing, so a slow last event does not cut the list
    // short.
    const Json::Value seen = wait_entries(engine->main_frame(browser), "seen",
                                          static_cast<Json::ArrayIndex>(expected.size()));
    std::vector<std::string> got;
    for (const auto& entry : seen) {
        got.push_back(entry.asString());
    }
    EXPECT_EQ(got, expected);
    engine->close_browser(browser);
}

}  // namespace
