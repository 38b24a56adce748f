#include "platform/engine/browser_shortcuts.hpp"

namespace engine {
namespace {

using modifier::alt;
using modifier::ctrl;
using modifier::meta;
using modifier::shift;

struct shortcut_t {
    int windows_key_code;
    int modifiers;
};

// Windows key codes, as key events carry them.
constexpr shortcut_t shortcuts[] = {
    {0x73, alt},           // Alt+F4: close the window
    {0x57, ctrl},          // Ctrl+W: close the page
    {0x57, ctrl | shift},  // Ctrl+Shift+W: close the window
    {0x73, ctrl},          // Ctrl+F4: close the page
    {0x51, ctrl | shift},  // Ctrl+Shift+Q: quit
    {0x4e, ctrl},          // Ctrl+N: new window
    {0x4e, ctrl | shift},  // Ctrl+Shift+N: new private window
    {0x54, ctrl},          // Ctrl+T: new page
    {0x54, ctrl | shift},  // Ctrl+Shift+T: reopen a closed page
    {0x25, alt},           // Alt+Left: back
    {0x27, alt},           // Alt+Right: forward
    {0x24, alt},           // Alt+Home: home page
    {0xa6, 0},             // the keyboard's Back key
    {0xa7, 0},             // its Forward key
    {0xac, 0},             // its Home page key
};

}  // namespace

bool is_browser_shortcut(const key_event_t& key) {
    const int modifiers = key.modifiers & (alt | ctrl | meta | shift);
    for (const shortcut_t& shortcut : shortcuts) {
        if (key.windows_key_code == shortcut.windows_key_code && modifiers == shortcut.modifiers) {
            return true;
        }
    }
    return false;
}

}  // namespace engine
