#pragma once
// The desktop's wallpaper, set through the desktop's own settings tools.
#include <functional>
#include <string>

namespace tovik {

// 0 when set; otherwise an errno value (ENOENT when the image or every settings tool is
// missing).
using wallpaper_fn_t = std::function<int(const std::string& image_path)>;

// Stretched over the screen, on every monitor and workspace of an Xfce desktop, else through
// GNOME's settings.
int set_desktop_wallpaper(const std::string& image_path);

}  // namespace tovik
