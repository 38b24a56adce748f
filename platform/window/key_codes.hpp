/*
 * Named key codes shared by key events and hotkeys. Digits, letters, numpad digits and function
 * keys each run as one block, so one is found by adding to the block's first code: digit n is
 * digit_0 + n, letter c is letter_a + (c - 'A'), numpad digit n is numpad_0 + n, and function key
 * n is f1 + n - 1.
 */
#pragma once
// Key codes of key events and hotkeys: the numbers page scripts see as KeyboardEvent.keyCode
// (the engine's input events take them as they are).
#include <cstdint>

namespace window::key {

constexpr std::uint32_t backspace = 0x08;
constexpr std::uint32_t tab = 0x09;
constexpr std::uint32_t enter = 0x0D;
constexpr std::uint32_t shift = 0x10;
constexpr std::uint32_t control = 0x11;
constexpr std::uint32_t alt = 0x12;
constexpr std::uint32_t pause = 0x13;
constexpr std::uint32_t caps_lock = 0x14;
constexpr std::uint32_t escape = 0x1B;
constexpr std::uint32_t space = 0x20;
constexpr std::uint32_t page_up = 0x21;
constexpr std::uint32_t page_down = 0x22;
constexpr std::uint32_t end = 0x23;
constexpr std::uint32_t home = 0x24;
constexpr std::uint32_t left = 0x25;
constexpr std::uint32_t up = 0x26;
constexpr std::uint32_t right = 0x27;
constexpr std::uint32_t down = 0x28;
constexpr std::uint32_t insert = 0x2D;
constexpr std::uint32_t del = 0x2E;
// Digit 7 is 0x30 + 7 = 0x37.
constexpr std::uint32_t digit_0 = 0x30;   // to 0x39
// Letter C is 0x41 + 2 = 0x43; upper and lower case share a code.
constexpr std::uint32_t letter_a = 0x41;  // to 0x5A
constexpr std::uint32_t meta = 0x5B;
constexpr std::uint32_t context_menu = 0x5D;
constexpr std::uint32_t numpad_0 = 0x60;  // to 0x69
constexpr std::uint32_t numpad_multiply = 0x6A;
constexpr std::uint32_t numpad_add = 0x6B;
constexpr std::uint32_t numpad_subtract = 0x6D;
constexpr std::uint32_t numpad_decimal = 0x6E;
constexpr std::uint32_t numpad_divide = 0x6F;
constexpr std::uint32_t f1 = 0x70;  // to f24 = 0x87
// f4, f5 and f12 are f1 + 3, f1 + 4 and f1 + 11, named here because they are used on their own.
constexpr std::uint32_t f4 = 0x73;
constexpr std::uint32_t f5 = 0x74;
constexpr std::uint32_t f12 = 0x7B;
constexpr std::uint32_t num_lock = 0x90;
constexpr std::uint32_t scroll_lock = 0x91;
constexpr std::uint32_t semicolon = 0xBA;
constexpr std::uint32_t equal = 0xBB;
constexpr std::uint32_t comma = 0xBC;
constexpr std::uint32_t minus = 0xBD;
constexpr std::uint32_t period = 0xBE;
constexpr std::uint32_t slash = 0xBF;
constexpr std::uint32_t backquote = 0xC0;
constexpr std::uint32_t bracket_left = 0xDB;
constexpr std::uint32_t backslash = 0xDC;
constexpr std::uint32_t bracket_right = 0xDD;
constexpr std::uint32_t quote = 0xDE;

}  // namespace window::key
