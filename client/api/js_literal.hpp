#pragma once
// Texts placed between single quotes in script that runs in a page.
#include <string>
#include <string_view>

namespace tovik {

// The body of a single-quoted script literal that reads back as exactly this text: backslash,
// single quote, carriage return, line feed, U+2028 and U+2029 are written as escapes, so no
// text can end the literal and run script of its own.
std::string js_literal_encode(std::string_view text);

// Line feeds removed, then encoded as above: what envelopes and page pushes are wrapped in.
std::string js_literal_escape(std::string_view text);

}  // namespace tovik
