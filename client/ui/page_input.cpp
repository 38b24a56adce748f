/*
 * Translates a page window's input events into the engine's mouse and key events. mouse_event_for
 * and key_events_for each switch on the event kind and fill one engine event, starting from the
 * modifier bits engine_modifiers gives. Key downs and ups get their DOM key and code names from
 * name_key, which tries the named_keys table first and then the letter, digit and function-key
 * ranges. Typed text is split into one character event per UTF-8 character, and kinds neither
 * function handles produce no events.
 */
#include "client/ui/page_input.hpp"

#include <array>
#include <string>

#include "platform/window/key_codes.hpp"

namespace tovik::ui {
namespace {

using engine::key_event_t;
using engine::mouse_event_t;

// One row of named_keys: the window key code, the DOM key value the page reads, and the DOM code
// name, which for the modifiers names the left-hand key.
struct key_name_t {
    std::uint32_t code;
    const char* key;
    const char* dom_code;
};

// Keys whose DOM names the page checks by value (Enter submits, Escape closes a dialog).
constexpr std::array<key_name_t, 18> named_keys{{
    {window::key::backspace, "Backspace", "Backspace"},
    {window::key::tab, "Tab", "Tab"},
    {window::key::enter, "Enter", "Enter"},
    {window::key::shift, "Shift", "ShiftLeft"},
    {window::key::control, "Control", "ControlLeft"},
    {window::key::alt, "Alt", "AltLeft"},
    {window::key::escape, "Escape", "Escape"},
    {window::key::space, " ", "Space"},
    {window::key::page_up, "PageUp", "PageUp"},
    {window::key::page_down, "PageDown", "PageDown"},
    {window::key::end, "End", "End"},
    {window::key::home, "Home", "Home"},
    {window::key::left, "ArrowLeft", "ArrowLeft"},
    {window::key::up, "ArrowUp", "ArrowUp"},
    {window::key::right, "ArrowRight", "ArrowRight"},
    {window::key::down, "ArrowDown", "ArrowDown"},
    {window::key::del, "Delete", "Delete"},
    {window::key::insert, "Insert", "Insert"},
}};

// symbol: the printable character the layout gives the key with its modifiers, if any.
void name_key(key_event_t& key, std::uint32_t code, bool shift, const std::string& symbol) {
    // A table hit sets both names and ends the lookup, so table keys never reach the ranges below;
    // for example space gives key " " and code "Space".
    for (const key_name_t& named : named_keys) {
        if (named.code == code) {
            key.key = named.key;
            key.code = named.dom_code;
            return;
        }
    }
    // Outside the table the key starts as the layout's symbol, possibly empty, and code keeps
    // whatever it held unless a range below matches.
    key.key = symbol;
    if (code >= window::key::letter_a && code < window::key::letter_a + 26) {
        // Letters are named by their offset and the Shift flag, not by the symbol's case: letter_a
        // + 2 gives key "c", or "C" with Shift, and code "KeyC".
        const char letter = static_cast<char>('a' + (code - window::key::letter_a));
        key.key = std::string(1, shift ? static_cast<char>(letter - 'a' + 'A') : letter);
        key.code = std::string("Key") + static_cast<char>(letter - 'a' + 'A');
    } else if (code >= window::key::digit_0 && code < window::key::digit_0 + 10) {
        // The code follows the offset, so digit_0 + 7 gives "Digit7", and without Shift the key is
        // "7".
        key.code = "Digit" + std::to_string(code - window::key::digit_0);
        // With Shift the key is the layout's symbol.
        if (!shift) {
            key.key = std::to_string(code - window::key::digit_0);
        }
    } else if (code >= window::key::f1 && code < window::key::f1 + 24) {
        // Function keys count from 1, so f1 + 11 gives "F12" for both key and code; the range
        // covers F1 to F24.
        key.key = "F" + std::to_string(code - window::key::f1 + 1);
        key.code = key.key;
    }
}

// Maps each window button to the engine button of the same name; none gives none.
mouse_event_t::button_t engine_button(window::mouse_button_t button) {
    switch (button) {
        case window::mouse_button_t::left:
            return mouse_event_t::button_t::left;
        case window::mouse_button_t::middle:
            return mouse_event_t::button_t::middle;
        case window::mouse_button_t::right:
            return mouse_event_t::button_t::right;
        case window::mouse_button_t::none:
            break;
    }
    return mouse_event_t::button_t::none;
}

// A move names the button held down, which makes it a drag to the page (its buttons field).
mouse_event_t::button_t held_button(std::uint32_t modifiers) {
    // Only one button is reported: with several held, left wins over middle and middle over right.
    if ((modifiers & window::mod_left_button) != 0) {
        return mouse_event_t::button_t::left;
    }
    if ((modifiers & window::mod_middle_button) != 0) {
        return mouse_event_t::button_t::middle;
    }
    if ((modifiers & window::mod_right_button) != 0) {
        return mouse_event_t::button_t::right;
    }
    return mouse_event_t::button_t::none;
}

}  // namespace

int engine_modifiers(std::uint32_t modifiers) {
    namespace bit = engine::modifier;
    // Each window flag sets its engine bit on its own, so Ctrl+Shift gives ctrl | shift; super
    // maps to meta, and the button flags are dropped.
    return ((modifiers & window::mod_alt) ? bit::alt : 0) |
           ((modifiers & window::mod_control) ? bit::ctrl : 0) |
           ((modifiers & window::mod_super) ? bit::meta : 0) |
           ((modifiers & window::mod_shift) ? bit::shift : 0);
}

std::optional<mouse_event_t> mouse_event_for(const window::event_t& event) {
    // Position and modifiers are filled before the kind is known; kinds that return nullopt
    // discard them.
    mouse_event_t mouse;
    mouse.x = event.point.x;
    mouse.y = event.point.y;
    mouse.modifiers = engine_modifiers(event.modifiers);
    switch (event.kind) {
        case window::event_kind_t::mouse_move:
            mouse.type = mouse_event_t::type_t::moved;
            mouse.button = held_button(event.modifiers);
            return mouse;
        case window::event_kind_t::mouse_leave:
            // A move outside the view makes the page see the pointer leave its elements.
            mouse.type = mouse_event_t::type_t::moved;
            mouse.x = -1;
            mouse.y = -1;
            return mouse;
        case window::event_kind_t::button_down:
        case window::event_kind_t::button_up:
            mouse.type = event.kind == window::event_kind_t::button_down
                             ? mouse_event_t::type_t::pressed
                             : mouse_event_t::type_t::released;
            mouse.button = engine_button(event.button);
            // A click count of 0 or less is raised to 1, so every press and release carries at
            // least one click.
            mouse.click_count = event.click_count > 0 ? event.click_count : 1;
            return mouse;
        case window::event_kind_t::wheel: {
            // The window counts a notch away from the user as positive; the page scrolls down
            // for a positive delta. Shift turns the vertical wheel sideways.
            mouse.type = mouse_event_t::type_t::wheel;
            // Sideways only with Shift held and no horizontal motion, so a real horizontal wheel
            // keeps its axis. Example: wheel_dy = 1 with Shift gives delta_x = -1, delta_y = 0;
            // without Shift it gives delta_x = 0, delta_y = -1.
            const bool sideways = (event.modifiers & window::mod_shift) != 0 && event.wheel_dx == 0;
            mouse.delta_x = -(sideways ? event.wheel_dy : event.wheel_dx);
            mouse.delta_y = sideways ? 0 : -event.wheel_dy;
            return mouse;
        }
        default:
            return std::nullopt;
    }
}

std::vector<key_event_t> key_events_for(const window::event_t& event) {
    key_event_t key;
    key.modifiers = engine_modifiers(event.modifiers);
    switch (event.kind) {
        case window::event_kind_t::key_down:
        case window::event_kind_t::key_up:
            key.type = event.kind == window::event_kind_t::key_down
                           ? key_event_t::type_t::raw_key_down
                           : key_event_t::type_t::key_up;
            // Both key codes pass through as ints, and the event's text is handed to name_key as
            // the layout's symbol.
            key.windows_key_code = static_cast<int>(event.key_code);
            key.native_key_code = static_cast<int>(event.native_code);
            name_key(key, event.key_code, (event.modifiers & window::mod_shift) != 0, event.text);
            return {key};
        case window::event_kind_t::text: {
            // The one key event is reused for every character, so all of them share type and
            // modifiers while text and key are overwritten each round.
            key.type = key_event_t::type_t::character;
            std::vector<key_event_t> characters;
            const std::string& text = event.text;
            for (std::size_t at = 0; at < text.size();) {
                // A character is its lead byte and the continuation bytes after it.
                std::size_t end = at + 1;
                // Continuation bytes have top bits 10, so masking with 0xC0 yields 0x80: "é" as
                // 0xC3 0xA9 makes one event, "ab" makes two. Because end starts at at + 1, a
                // leading continuation byte becomes an event of its own.
                while (end < text.size() &&
                       (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
                    ++end;
                }
                key.text = text.substr(at, end - at);
                key.key = key.text;
                characters.push_back(key);
                at = end;
            }
            // Empty text gives an empty vector, so no events.
            return characters;
        }
        default:
            // Every other kind, mouse events included, gives no key events.
            return {};
    }
}

}  // namespace tovik::ui
