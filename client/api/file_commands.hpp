#pragma once
// Files, shortcuts and downloads on behalf of the pages: desktop launchers, the wallpaper and
// file checks.
#include <string>

#include "client/api/desktop_wallpaper.hpp"

namespace tovik {

class file_commands_t {
public:
    struct setup_t {
        // Goes through a callable, so tests never change the desktop.
        wallpaper_fn_t set_wallpaper;
    };

    explicit file_commands_t(setup_t setup);

    std::string create_desk_shortcut(const std::string& params);
    std::string create_desk_image(const std::string& params);
    std::string download_file(const std::string& params);
    std::string is_file_exist(const std::string& params);

private:
    setup_t setup_;
};

}  // namespace tovik
