#pragma once
// A desktop shortcut as a freedesktop launcher (.desktop file) that starts a program with
// arguments, an icon and a comment.
#include <filesystem>
#include <string>
#include <vector>

namespace tovik {

struct desktop_launcher_t {
    std::string name;
    std::string program;
    std::vector<std::string> arguments;
    std::string icon;     // left out when empty
    std::string comment;  // left out when empty
};

// The file's text; every argument is quoted for the Exec key, so blanks, quotes, backslashes
// and "%" reach the program as they are.
std::string desktop_entry_text(const desktop_launcher_t& launcher);

// Whether text is a launcher that desktop_entry_text() wrote for program.
bool is_launcher_of(const std::string& text, const std::string& program);

// The launcher's file in folder: a ".lnk" name becomes ".desktop", a name without that
// extension gets it, since desktops only run files named so.
std::filesystem::path launcher_path(const std::filesystem::path& folder, const std::string& name);

}  // namespace tovik
