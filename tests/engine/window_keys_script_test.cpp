// What the windowed pages' key script hands over reaches the handler as the key it was.
#include "platform/engine/window_keys_script.hpp"

#include <gtest/gtest.h>

namespace {

TEST(window_keys_script, payloads_become_the_keys_they_name_and_anything_else_is_dropped) {
    // Each case gives the payload, whether a key is expected, and the key code and modifier bits
    // expected when one is.
    struct case_t {
        std::string payload;
        bool key;
        int code;
        int modifiers;
    };
    using namespace engine::modifier;
    // Missing modifier fields count as not pressed (the F12 case has no "alt"). A payload without
    // a numeric keyCode, a non-object, text that is not JSON and the empty string all give no key.
    const std::vector<case_t> cases{
        {R"({"key":"F5","code":"F5","keyCode":116,"alt":false,"ctrl":false,"shift":false})", true,
         116, 0},
        {R"({"key":"F12","code":"F12","keyCode":123,"ctrl":true,"shift":true})", true, 123,
         ctrl | shift},
        {R"({"key":"F5","code":"F5"})", false, 0, 0},
        {R"({"keyCode":"116"})", false, 0, 0},
        {R"([116])", false, 0, 0},
        {"not json", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto key = engine::window_key_from_payload(c.payload);
        ASSERT_EQ(key.has_value(), c.key) << c.payload;
        if (key) {
            EXPECT_EQ(key->windows_key_code, c.code) << c.payload;
            EXPECT_EQ(key->modifiers, c.modifiers) << c.payload;
            // Every accepted payload becomes a raw key-down event.
            EXPECT_EQ(key->type, engine::key_event_t::type_t::raw_key_down);
        }
    }
}

}  // namespace
