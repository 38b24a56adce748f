// The X11 window system's key grabs: global hotkeys on the root window, and keys a window holds
// for itself against the window adopted into it.
#include "platform/window/x11_error_trap.hpp"
#include "platform/window/x11_keys.hpp"
#include "platform/window/x11_window_system.hpp"

namespace window {
namespace {

unsigned int x_modifiers(std::uint32_t modifiers) {
    unsigned int mask = 0;
    mask |= (modifiers & mod_shift) ? ShiftMask : 0;
    mask |= (modifiers & mod_control) ? ControlMask : 0;
    mask |= (modifiers & mod_alt) ? Mod1Mask : 0;
    mask |= (modifiers & mod_super) ? Mod4Mask : 0;
    return mask;
}

// A grab matches exact modifier states, so each combination is grabbed with and without Caps
// Lock (Lock) and Num Lock (Mod2).
constexpr unsigned int lock_variants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

bool x11_window_system_t::register_hotkey(handle_t window, std::uint32_t id,
                                          std::uint32_t modifiers, std::uint32_t key_code) {
    if (own(window) == nullptr) {
        return false;
    }
    for (const auto& hotkey : hotkeys_) {
        if (hotkey.window == window && hotkey.id == id) {
            return false;
        }
    }
    const KeySym keysym = keysym_from_key_code(key_code);
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display_, keysym);
    if (keycode == 0) {
        return false;
    }
    const unsigned int mask = x_modifiers(modifiers);
    x11_error_trap_t trap(display_);
    for (unsigned int variant : lock_variants) {
        XGrabKey(display_, keycode, mask | variant, root_, False, GrabModeAsync, GrabModeAsync);
    }
    if (trap.sync() != Success) {
        // Another client holds the combination (BadAccess): give back what we did get.
        for (unsigned int variant : lock_variants) {
            XUngrabKey(display_, keycode, mask | variant, root_);
        }
        return false;
    }
    hotkeys_.push_back({window, id, mask, keycode, modifiers, key_code});
    return true;
}

bool x11_window_system_t::unregister_hotkey(handle_t window, std::uint32_t id) {
    for (auto it = hotkeys_.begin(); it != hotkeys_.end(); ++it) {
        if (it->window == window && it->id == id) {
            x11_error_trap_t trap(display_);
            for (unsigned int variant : lock_variants) {
                XUngrabKey(display_, it->keycode, it->x_modifiers | variant, root_);
            }
            hotkeys_.erase(it);
            return true;
        }
    }
    return false;
}

void x11_window_system_t::hold_keys(handle_t window, const std::vector<key_combination_t>& keys) {
    if (own(window) == nullptr) {
        return;
    }
    x11_error_trap_t trap(display_);
    XUngrabKey(display_, AnyKey, AnyModifier, window);
    for (const key_combination_t& key : keys) {
        const KeySym keysym = keysym_from_key_code(key.key_code);
        const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display_, keysym);
        if (keycode == 0) {
            continue;
        }
        // A grab on our window takes the key before the focus inside it sees it; the grabbing
        // client is us, so it arrives as our window's own key event.
        for (unsigned int variant : lock_variants) {
            XGrabKey(display_, keycode, x_modifiers(key.modifiers) | variant, window, False,
                     GrabModeAsync, GrabModeAsync);
        }
    }
    trap.sync();
}

void x11_window_system_t::handle_hotkey(const XKeyEvent& key) {
    const unsigned int pressed = key.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    for (const auto& hotkey : hotkeys_) {
        if (hotkey.keycode == key.keycode && hotkey.x_modifiers == pressed) {
            event_t event;
            event.kind = event_kind_t::hotkey;
            event.id = hotkey.id;
            event.modifiers = hotkey.modifiers;
            event.key_code = hotkey.key_code;
            event.screen_point = {key.x_root, key.y_root};
            dispatch(hotkey.window, event);
            return;
        }
    }
}

}  // namespace window
