/*
 * Writes and recognises desktop-entry launcher files. desktop_entry_text writes the fixed header,
 * Name, optional Comment and Icon, and an Exec line of quoted arguments. is_launcher_of checks a
 * file's text for that header and an Exec line starting with the program, escaped the same way.
 * launcher_path turns a name into a .desktop file in the folder.
 */
#include "client/api/desktop_launcher.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace tovik {
namespace {

// Every launcher we write starts so.
constexpr std::string_view entry_head = "[Desktop Entry]\nType=Application\nVersion=1.0\n";

// The escapes of a string value: backslash, line breaks and tabs.
std::string escape_value(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One Exec argument: quoted, with the characters the quoting reserves escaped, and "%" doubled
// so that no field code is expanded.
std::string exec_argument(const std::string& argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
        }
        // Example: the argument a"b%c becomes "a\"b%%c".
        out += c == '%' ? std::string("%%") : std::string(1, c);
    }
    return out + "\"";
}

bool ends_with_lnk(const std::string& name) {
    // The suffix match ignores case, so "Game.LNK" also counts; names under four characters cannot
    // carry it.
    if (name.size() < 4) {
        return false;
    }
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".lnk";
}

}  // namespace

std::string desktop_entry_text(const desktop_launcher_t& launcher) {
    std::string exec = exec_argument(launcher.program);
    for (const auto& argument : launcher.arguments) {
        exec += ' ' + exec_argument(argument);
    }
    std::string text(entry_head);
    text += "Name=" + escape_value(launcher.name) + "\n";
    if (!launcher.comment.empty()) {
        text += "Comment=" + escape_value(launcher.comment) + "\n";
    }
    // Backslashes are escaped twice, once as an argument and once as a value: a program C:\x is
    // written as "C:\\\\x".
    text += "Exec=" + escape_value(exec) + "\n";
    if (!launcher.icon.empty()) {
        text += "Icon=" + escape_value(launcher.icon) + "\n";
    }
    text += "Terminal=false\n";
    return text;
}

bool is_launcher_of(const std::string& text, const std::string& program) {
    if (!text.starts_with(entry_head)) {
        return false;
    }
    // Built with the same two escapes so it matches what desktop_entry_text wrote; the leading
    // newline keeps the match at a line start.
    const std::string exec = "\nExec=" + escape_value(exec_argument(program));
    const auto at = text.find(exec);
    if (at == std::string::npos) {
        return false;
    }
    const auto after = at + exec.size();
    // A space means more arguments follow and a newline ends the line; anything else means the
    // Exec value continues past the program's closing quote.
    return after < text.size() && (text[after] == ' ' || text[after] == '\n');
}

std::filesystem::path launcher_path(const std::filesystem::path& folder, const std::string& name) {
    std::string file = name;
    // Examples: "Game.lnk" and "Game" both give "Game.desktop", and "Game.desktop" is kept as is.
    if (ends_with_lnk(file)) {
        file.resize(file.size() - 4);
    }
    if (!file.ends_with(".desktop")) {
        file += ".desktop";
    }
    return folder / file;
}

}  // namespace tovik
