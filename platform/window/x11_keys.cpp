/*
 * Translates in both directions between X key symbols and the program's key codes. Letters,
 * digits, keypad digits and F1 to F24 map by their offset within a run. Every other key is found
 * by a linear search of one table that both directions share, so a code listed for several symbols
 * maps back to the first of them.
 */
#include "platform/window/x11_keys.hpp"

#include <X11/keysym.h>

#include <array>
#include <utility>

#include "platform/window/key_codes.hpp"

namespace window {
namespace {

// Keys whose symbol and code are not in a continuous run (letters, digits, F keys are).
constexpr std::array<std::pair<KeySym, std::uint32_t>, 48> named_keys{{
    {XK_BackSpace, key::backspace},
    {XK_Tab, key::tab},
    {XK_ISO_Left_Tab, key::tab},
    {XK_Return, key::enter},
    {XK_KP_Enter, key::enter},
    {XK_Shift_L, key::shift},
    {XK_Shift_R, key::shift},
    {XK_Control_L, key::control},
    {XK_Control_R, key::control},
    {XK_Alt_L, key::alt},
    {XK_Alt_R, key::alt},
    {XK_Pause, key::pause},
    {XK_Caps_Lock, key::caps_lock},
    {XK_Escape, key::escape},
    {XK_space, key::space},
    {XK_Prior, key::page_up},
    {XK_Next, key::page_down},
    {XK_End, key::end},
    {XK_Home, key::home},
    {XK_Left, key::left},
    {XK_Up, key::up},
    {XK_Right, key::right},
    {XK_Down, key::down},
    {XK_Insert, key::insert},
    {XK_Delete, key::del},
    {XK_Super_L, key::meta},
    {XK_Super_R, key::meta},
    {XK_Menu, key::context_menu},
    {XK_KP_Multiply, key::numpad_multiply},
    {XK_KP_Add, key::numpad_add},
    {XK_KP_Subtract, key::numpad_subtract},
    {XK_KP_Decimal, key::numpad_decimal},
    {XK_KP_Divide, key::numpad_divide},
    {XK_Num_Lock, key::num_lock},
    {XK_Scroll_Lock, key::scroll_lock},
    {XK_semicolon, key::semicolon},
    {XK_equal, key::equal},
    {XK_comma, key::comma},
    {XK_minus, key::minus},
    {XK_period, key::period},
    {XK_slash, key::slash},
    {XK_grave, key::backquote},
    {XK_bracketleft, key::bracket_left},
    {XK_backslash, key::backslash},
    {XK_bracketright, key::bracket_right},
    {XK_apostrophe, key::quote},
    {XK_KP_Delete, key::del},
    {XK_KP_Insert, key::insert},
}};

}  // namespace

// Upper- and lower-case letters give the same code: XK_B and XK_b both give letter_a + 1. A symbol
// outside the runs and absent from named_keys gives 0.
std::uint32_t key_code_from_keysym(KeySym keysym) {
    if (keysym >= XK_a && keysym <= XK_z) {
        return key::letter_a + static_cast<std::uint32_t>(keysym - XK_a);
    }
    if (keysym >= XK_A && keysym <= XK_Z) {
        return key::letter_a + static_cast<std::uint32_t>(keysym - XK_A);
    }
    if (keysym >= XK_0 && keysym <= XK_9) {
        return key::digit_0 + static_cast<std::uint32_t>(keysym - XK_0);
    }
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        return key::numpad_0 + static_cast<std::uint32_t>(keysym - XK_KP_0);
    }
    // The F keys form one run of symbols, so XK_F5 gives f1 + 4.
    if (keysym >= XK_F1 && keysym <= XK_F24) {
        return key::f1 + static_cast<std::uint32_t>(keysym - XK_F1);
    }
    // Several symbols share a code in the table: XK_Tab and XK_ISO_Left_Tab both give tab, and
    // XK_KP_Delete gives del just as XK_Delete does.
    for (const auto& [symbol, code] : named_keys) {
        if (symbol == keysym) {
            return code;
        }
    }
    return 0;
}

// Letters always come back in lower case, so a code taken from XK_B returns XK_b.
KeySym keysym_from_key_code(std::uint32_t key_code) {
    if (key_code >= key::letter_a && key_code < key::letter_a + 26) {
        return XK_a + (key_code - key::letter_a);
    }
    if (key_code >= key::digit_0 && key_code < key::digit_0 + 10) {
        return XK_0 + (key_code - key::digit_0);
    }
    if (key_code >= key::numpad_0 && key_code < key::numpad_0 + 10) {
        return XK_KP_0 + (key_code - key::numpad_0);
    }
    if (key_code >= key::f1 && key_code < key::f1 + 24) {
        return XK_F1 + (key_code - key::f1);
    }
    // When a code is listed more than once, the earlier entry wins: tab gives XK_Tab, enter gives
    // XK_Return and del gives XK_Delete, never the keypad symbol.
    for (const auto& [symbol, code] : named_keys) {
        if (code == key_code) {
            return symbol;  // the first, unshifted symbol of the key
        }
    }
    return NoSymbol;
}

}  // namespace window
