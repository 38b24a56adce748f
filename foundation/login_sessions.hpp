#pragma once
// The desktop user: the owner of the active graphical session, as systemd-logind records it in
// one file per session ("KEY=value" lines) below /run/systemd/sessions.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tovik {

struct login_session_t {
    std::string id;
    uid_t uid = 0;
    // The session's first process; 0 when the record names none.
    pid_t leader = 0;
    // "x11", "wayland" or "mir".
    std::string type;
    // The X display of an X11 session (":0"); may be empty.
    std::string display;
    // The desktop the session runs ("GNOME", "KDE", "XFCE", "MATE"), when the record says.
    std::string desktop;
};

// The active graphical user session; a session on "seat0" wins over one on another seat, then
// the lowest id. Greeter and background sessions never count. Nothing when none is active.
std::optional<login_session_t> active_graphical_session(const std::filesystem::path& records);

}  // namespace tovik
