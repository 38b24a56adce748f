#pragma once
// The desktop's wallpaper, set through the running desktop's own settings tools.
#include <functional>
#include <string>
#include <vector>

namespace tovik {

// 0 when set; otherwise an errno value (ENOENT when the image or the desktop's tool is missing,
// ENOTSUP on a desktop without a known way, EIO when its tool failed).
using wallpaper_fn_t = std::function<int(const std::string& image_path)>;

// What a settings tool did: 0 or the errno of its start (EIO when it ran and failed), and
// what it printed.
struct tool_result_t {
    int error = 0;
    std::string output;
};
// Runs a tool (argv[0] looked up in PATH) without a shell, so no argument is interpreted.
using tool_runner_t = std::function<tool_result_t(const std::vector<std::string>& argv)>;

// Stretched over the screen through the way of the desktop named in `desktops` (the
// XDG_CURRENT_DESKTOP list, "ubuntu:GNOME"; the first name known wins): GNOME, KDE Plasma, Xfce
// (every monitor and workspace) and MATE.
int set_wallpaper_on(const std::string& desktops, const std::string& image_path,
                     const tool_runner_t& run);

// The same for this session's desktop, with the real tools.
int set_desktop_wallpaper(const std::string& image_path);

}  // namespace tovik
