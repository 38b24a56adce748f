#pragma once
// Draws the updater's progress window: background, decoration, status text, the flat progress
// bar with its percentage, and after a failure the close button and the web-site hint.
#include <cstdint>
#include <string>

#include "platform/window/window_system.hpp"

namespace tovik {

enum class button_state_t { normal, hover, pressed };

// What the window shows; the window keeps one and paints it whole on every change.
struct progress_view_t {
    std::string status = "正在启动...";
    std::uint32_t position = 0;
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 100;
    bool show_text = true;
    std::string custom_text;  // shown instead of the percentage when not empty
    bool failed = false;      // the bar turns grey
    bool close_visible = false;
    button_state_t close_state = button_state_t::normal;
    bool hint_visible = false;
    bool hint_hover = false;
};

// The window's layout in pixels (left, top, right, bottom).
namespace progress_layout {
inline constexpr int width = 610;
inline constexpr int height = 96;
inline constexpr window::rect_t bar{25, 49, 575, 64};
inline constexpr window::rect_t status{56, 22, 196, 41};
inline constexpr window::rect_t decoration{26, 23, 48, 42};
inline constexpr window::rect_t close_button{583, 9, 602, 28};
inline constexpr window::rect_t hint{140, 22, 460, 41};
}  // namespace progress_layout

// Colours as 0xRRGGBB.
namespace progress_colours {
inline constexpr std::uint32_t bar_background = 0x0F1221;  // also the percentage text
inline constexpr std::uint32_t bar_fill = 0x01FEEC;
inline constexpr std::uint32_t bar_failed = 0x636363;
inline constexpr std::uint32_t hint = 0x08BBB7;
inline constexpr std::uint32_t hint_hover = 0x3399FF;  // the desktop's usual highlight
}  // namespace progress_colours

// The filled width of the bar in pixels; 0 while the range is empty.
int progress_filled_width(const progress_view_t& view);

// The percentage text, or the custom text; empty when no text is shown.
std::string progress_bar_text(const progress_view_t& view);

// The whole window, opaque, progress_layout::width × height.
window::image_t paint_progress(const progress_view_t& view);

// The window's icon, size × size, transparent outside its rounded tile.
window::image_t paint_progress_icon(int size);

}  // namespace tovik
