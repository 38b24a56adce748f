/*
 * Places a width-by-height rectangle at a named corner of the work area, or centres it.
 */
#include "client/ui/work_area_placement.hpp"

namespace tovik::ui {

window::rect_t place_in_work_area(const std::string& location, int width, int height,
                                  const window::rect_t& work_area) {
    const window::rect_t& w = work_area;
    if (location == "right_bottom") {
        return {w.right - width, w.bottom - height, w.right, w.bottom};
    }
    if (location == "right_top") {
        return {w.width() - width, w.top, w.width(), w.top + height};
    }
    if (location == "left_bottom") {
        return {w.left, w.height() - height, w.left + width, w.height()};
    }
    if (location == "left_top") {
        return {w.left, w.top, w.left + width, w.top + height};
    }
    // Example: a work area from 0,0 to 1920,1040 and a 300 by 200 window, centred, give left 810
    // and top 420, so the result runs from 810,420 to 1110,620.
    const int left = (w.width() - width) / 2;
    const int top = (w.height() - height) / 2;
    return {left, top, left + width, top + height};
}

}  // namespace tovik::ui
