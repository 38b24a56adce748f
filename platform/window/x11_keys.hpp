#pragma once
// Between X key symbols and our key codes (key_codes.hpp).
#include <X11/Xlib.h>

#include <cstdint>

namespace window {

// 0 for a symbol that has no key code.
std::uint32_t key_code_from_keysym(KeySym keysym);
// NoSymbol for a key code that names no key.
KeySym keysym_from_key_code(std::uint32_t key_code);

}  // namespace window
