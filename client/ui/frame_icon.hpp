#pragma once
// The client's icon, drawn at any size: the tray shows it, and the frame and every windowed
// page carry it for the taskbar and the window switcher.
#include "platform/window/window_system.hpp"

namespace tovik::ui {

// A round blue mark, the hover ball's own colour, with a soft edge; size by size pixels.
window::image_t frame_icon(int size);

}  // namespace tovik::ui
