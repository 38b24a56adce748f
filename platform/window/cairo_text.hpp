#pragma once
// Text laid out with pango on cairo, for the few windows the window system draws itself.
#include <cairo.h>

#include <string>

#include "platform/window/window_system.hpp"

namespace window {

// wrap_width 0 keeps the text on its lines.
extent_t measure_text(const std::string& text, int wrap_width);
// Draws the text with its top-left corner at (x, y) in the source colour set on cairo.
void draw_text(cairo_t* cairo, const std::string& text, double x, double y, int wrap_width);

}  // namespace window
