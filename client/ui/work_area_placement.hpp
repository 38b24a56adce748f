#pragma once
// Where a page window of a given size goes in the primary monitor's work area.
#include <string>

#include "platform/window/window_system.hpp"

namespace tovik::ui {

// location "right_bottom", "right_top", "left_bottom" or "left_top" (exact, case-sensitive);
// anything else centres the window. Edges other than right_bottom's are measured as extents
// from the screen origin, which agrees with the work area whenever it starts at 0,0.
window::rect_t place_in_work_area(const std::string& location, int width, int height,
                                  const window::rect_t& work_area);

}  // namespace tovik::ui
