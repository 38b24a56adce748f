/*
 * Checks the pure conversions from window events to engine input. Modifiers become the engine's
 * bit layout. Button, move, wheel and leave events become single mouse events. Key events become
 * one key event, and typed text becomes one character event per character. Focus, resize and close
 * events yield no mouse event and no key events.
 */
#include "client/ui/page_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/key_codes.hpp"

namespace {

using engine::key_event_t;
using engine::mouse_event_t;
using tovik::ui::key_events_for;
using tovik::ui::mouse_event_for;

// Every event gets the point 12,34, which the click test reads back as `x` and `y`.
window::event_t event_of(window::event_kind_t kind) {
    window::event_t event;
    event.kind = kind;
    event.point = {12, 34};
    return event;
}

TEST(PageInput, ModifiersTakeTheEnginesBits) {
    // The engine bits are alt 1, control 2, super 4 and shift 8.
    EXPECT_EQ(tovik::ui::engine_modifiers(window::mod_alt), 1);
    EXPECT_EQ(tovik::ui::engine_modifiers(window::mod_control), 2);
    EXPECT_EQ(tovik::ui::engine_modifiers(window::mod_super), 4);
    EXPECT_EQ(tovik::ui::engine_modifiers(window::mod_shift), 8);
    // Shift 8 plus control 2 gives 10. Caps lock and the held left button add no engine bit.
    EXPECT_EQ(tovik::ui::engine_modifiers(window::mod_shift | window::mod_control |
                                          window::mod_caps_lock | window::mod_left_button),
              10);
}

// The button, click count and point pass through unchanged for a press.
TEST(PageInput, ClicksKeepButtonPositionAndCount) {
    auto down = event_of(window::event_kind_t::button_down);
    down.button = window::mouse_button_t::right;
    down.click_count = 2;
    const auto pressed = mouse_event_for(down);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->type, mouse_event_t::type_t::pressed);
    EXPECT_EQ(pressed->button, mouse_event_t::button_t::right);
    EXPECT_EQ(pressed->click_count, 2);
    EXPECT_EQ(pressed->x, 12);
    EXPECT_EQ(pressed->y, 34);

    // A release that carries no count still counts as one click for the page.
    auto up = event_of(window::event_kind_t::button_up);
    // `click_count` is left at its default here, yet the released event reports 1.
    up.button = window::mouse_button_t::left;
    const auto released = mouse_event_for(up);
    ASSERT_TRUE(released);
    EXPECT_EQ(released->type, mouse_event_t::type_t::released);
    EXPECT_EQ(released->click_count, 1);
}

// A move names the button from the held-button modifier bits, and keyboard modifiers do not change
// it. With right and left both held, left wins.
TEST(PageInput, MovesNameTheButtonHeldDown) {
    struct case_t {
        std::uint32_t modifiers;
        mouse_event_t::button_t button;
    };
    const case_t cases[] = {
        {0, mouse_event_t::button_t::none},
        {window::mod_shift, mouse_event_t::button_t::none},
        {window::mod_left_button, mouse_event_t::button_t::left},
        {window::mod_middle_button, mouse_event_t::button_t::middle},
        {window::mod_right_button | window::mod_control, mouse_event_t::button_t::right},
        {window::mod_right_button | window::mod_left_button, mouse_event_t::button_t::left},
    };
    for (const case_t& c : cases) {
        auto move = event_of(window::event_kind_t::mouse_move);
        move.modifiers = c.modifiers;
        const auto moved = mouse_event_for(move);
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->type, mouse_event_t::type_t::moved);
        EXPECT_EQ(moved->button, c.button) << c.modifiers;
    }
}

// Wheel steps keep their size but flip sign: `wheel_dy` 120 gives `delta_y` -120. Shift sends a
// vertical step to `delta_x` with the same flip, so 120 gives -120. A sideways step flips too, so
// -120 gives 120, and Shift leaves it sideways.
TEST(PageInput, WheelScrollsAsPagesExpect) {
    struct case_t {
        int wheel_dx, wheel_dy;
        std::uint32_t modifiers;
        double delta_x, delta_y;
    };
    const case_t cases[] = {
        {0, 120, 0, 0, -120},                  // away from the user: up
        {0, -240, 0, 0, 240},                  // towards the user: down, two notches
        {0, 120, window::mod_shift, -120, 0},  // Shift turns it sideways
        {-120, 0, 0, 120, 0},                  // a sideways wheel stays sideways
        {-120, 0, window::mod_shift, 120, 0},
    };
    for (const case_t& c : cases) {
        auto wheel = event_of(window::event_kind_t::wheel);
        wheel.wheel_dx = c.wheel_dx;
        wheel.wheel_dy = c.wheel_dy;
        wheel.modifiers = c.modifiers;
        const auto mouse = mouse_event_for(wheel);
        ASSERT_TRUE(mouse);
        EXPECT_EQ(mouse->type, mouse_event_t::type_t::wheel);
        EXPECT_EQ(mouse->delta_x, c.delta_x) << c.wheel_dx << "," << c.wheel_dy;
        EXPECT_EQ(mouse->delta_y, c.delta_y) << c.wheel_dx << "," << c.wheel_dy;
    }
}

TEST(PageInput, LeavingMovesThePointerOutOfTheView) {
    // Leaving the window is sent as a move to a point with negative coordinates, outside the view.
    const auto mouse = mouse_event_for(event_of(window::event_kind_t::mouse_leave));
    ASSERT_TRUE(mouse);
    EXPECT_EQ(mouse->type, mouse_event_t::type_t::moved);
    EXPECT_LT(mouse->x, 0);
    EXPECT_LT(mouse->y, 0);
}

// `key` is the name the page sees and `dom_code` the physical key code. `symbol` becomes the event
// text, and it decides the name of a shifted digit. Shift+7 with no text has an empty name, and
// with text `&` it is named `&`. Shift+C is named `C`, while Control+A stays `a`. The slash key
// takes its name from its text and has an empty code. A key_down becomes raw_key_down and a key_up
// stays key_up.
TEST(PageInput, KeysCarryCodesNamesAndModifiers) {
    struct case_t {
        window::event_kind_t kind;
        std::uint32_t code;
        std::uint32_t modifiers;
        key_event_t::type_t type;
        const char* key;
        const char* dom_code;
        const char* symbol = "";  // what the layout makes of the key
    };
    const case_t cases[] = {
        {window::event_kind_t::key_down, window::key::enter, 0, key_event_t::type_t::raw_key_down,
         "Enter", "Enter"},
        {window::event_kind_t::key_up, window::key::escape, 0, key_event_t::type_t::key_up,
         "Escape", "Escape"},
        {window::event_kind_t::key_down, window::key::letter_a + 2, window::mod_shift,
         key_event_t::type_t::raw_key_down, "C", "KeyC"},
        {window::event_kind_t::key_down, window::key::letter_a, window::mod_control,
         key_event_t::type_t::raw_key_down, "a", "KeyA"},
        {window::event_kind_t::key_down, window::key::f5, 0, key_event_t::type_t::raw_key_down,
         "F5", "F5"},
        {window::event_kind_t::key_down, window::key::digit_0 + 7, 0,
         key_event_t::type_t::raw_key_down, "7", "Digit7"},
        {window::event_kind_t::key_down, window::key::digit_0 + 7, window::mod_shift,
         key_event_t::type_t::raw_key_down, "", "Digit7"},
        {window::event_kind_t::key_down, window::key::digit_0 + 7, window::mod_shift,
         key_event_t::type_t::raw_key_down, "&", "Digit7", "&"},
        {window::event_kind_t::key_up, window::key::slash, 0, key_event_t::type_t::key_up, "/", "",
         "/"},
        // Keys with names of their own keep them whatever the layout makes of them.
        {window::event_kind_t::key_down, window::key::digit_0 + 7, 0,
         key_event_t::type_t::raw_key_down, "7", "Digit7", "7"},
        {window::event_kind_t::key_down, window::key::letter_a, window::mod_shift,
         key_event_t::type_t::raw_key_down, "A", "KeyA", "A"},
    };
    for (const case_t& c : cases) {
        auto event = event_of(c.kind);
        event.key_code = c.code;
        // Any value works here; the test only checks that it comes through unchanged.
        event.native_code = 99;
        event.modifiers = c.modifiers;
        event.text = c.symbol;
        const auto keys = key_events_for(event);
        // A key press or release always yields exactly one key event.
        ASSERT_EQ(keys.size(), 1u);
        const auto* key = &keys[0];
        EXPECT_EQ(key->type, c.type) << c.dom_code;
        // The window key code is copied into `windows_key_code` without change.
        EXPECT_EQ(key->windows_key_code, static_cast<int>(c.code));
        EXPECT_EQ(key->native_key_code, 99);
        EXPECT_EQ(key->key, c.key);
        EXPECT_EQ(key->code, c.dom_code);
        EXPECT_EQ(key->modifiers, tovik::ui::engine_modifiers(c.modifiers));
    }
}

// Text becomes one character event per character, and each event's `key` equals its `text`.
// Multi-byte UTF-8 sequences stay whole, and the empty string gives no events.
TEST(PageInput, TypedTextIsOneCharacterEventForEachCharacterAndEmptyTextNone) {
    struct case_t {
        const char* text;
        std::vector<std::string> characters;
    };
    const case_t cases[] = {
        {"q", {"q"}},
        // A phrase an input method commits at once: more than one key event can carry.
        {"\xe7\xbd\x91\xe7\xbb\x9c\xe6\x9c\xaa\xe5\x88\x9d\xe5\xa7\x8b\xe5\x8c\x96",
         {"\xe7\xbd\x91", "\xe7\xbb\x9c", "\xe6\x9c\xaa", "\xe5\x88\x9d", "\xe5\xa7\x8b",
          "\xe5\x8c\x96"}},
        {"a\xf0\x9f\x8e\xae!", {"a", "\xf0\x9f\x8e\xae", "!"}},  // a character beyond 16 bits
        {"", {}},
    };
    for (const case_t& c : cases) {
        auto typed = event_of(window::event_kind_t::text);
        typed.text = c.text;
        std::vector<std::string> characters;
        for (const auto& key : key_events_for(typed)) {
            EXPECT_EQ(key.type, key_event_t::type_t::character);
            EXPECT_EQ(key.key, key.text);
            characters.push_back(key.text);
        }
        EXPECT_EQ(characters, c.characters) << c.text;
    }
}

// These kinds produce neither a mouse event nor any key event.
TEST(PageInput, OtherEventsAreNoInput) {
    for (auto kind : {window::event_kind_t::focus_in, window::event_kind_t::resized,
                      window::event_kind_t::close_request}) {
        const auto event = event_of(kind);
        EXPECT_FALSE(mouse_event_for(event));
        EXPECT_TRUE(key_events_for(event).empty());
    }
}

}  // namespace
