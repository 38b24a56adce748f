/*
 * Checks which key events is_browser_shortcut reports, from a table of Windows key codes with
 * modifier sets. Every row is tried as a raw key down, a key up and a character event, so the
 * answer must depend only on the key code and modifiers.
 */
#include "platform/engine/browser_shortcuts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using type_t = engine::key_event_t::type_t;

using engine::modifier::alt;
using engine::modifier::ctrl;
using engine::modifier::meta;
using engine::modifier::shift;

TEST(browser_shortcuts, chromiums_page_and_window_commands_are_told_from_the_pages_keys) {
    struct case_t {
        std::string name;
        int windows_key_code;
        int modifiers;
        bool shortcut;
    };
    // Each shortcut is paired with near misses: the same key with no modifier, with a different
    // modifier or with one modifier too many, and other Ctrl letters, so a check that matches too
    // loosely fails a row.
    const std::vector<case_t> cases{
        {"Alt+F4", 0x73, alt, true},
        {"Ctrl+W", 0x57, ctrl, true},
        {"Ctrl+Shift+W", 0x57, ctrl | shift, true},
        {"Ctrl+N", 0x4e, ctrl, true},
        {"Ctrl+T", 0x54, ctrl, true},
        {"Alt+Left", 0x25, alt, true},
        {"Back key", 0xa6, 0, true},
        {"F4", 0x73, 0, false},
        {"W", 0x57, 0, false},
        {"Shift+W", 0x57, shift, false},
        {"Ctrl+Alt+W", 0x57, ctrl | alt, false},  // AltGr on many layouts
        {"Meta+Ctrl+W", 0x57, ctrl | meta, false},
        {"Left", 0x25, 0, false},
        {"Shift+Alt+Left", 0x25, alt | shift, false},
        {"Ctrl+A", 0x41, ctrl, false},
        {"Ctrl+Q", 0x51, ctrl, false},
    };
    for (const auto& c : cases) {
        for (const type_t type : {type_t::raw_key_down, type_t::key_up, type_t::character}) {
            engine::key_event_t key;
            key.type = type;
            key.windows_key_code = c.windows_key_code;
            key.modifiers = c.modifiers;
            EXPECT_EQ(engine::is_browser_shortcut(key), c.shortcut) << c.name;
        }
    }
}

}  // namespace
