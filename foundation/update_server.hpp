#pragma once
// Where updates come from. No server is compiled in: config/update.ini names the operator's, and
// an installation that names none does not update.
#include <string>
#include <string_view>

namespace tovik {

// Logged by the client at its start and by the updater when neither has anywhere to update from.
inline constexpr std::string_view updates_off_text =
    "updates are off: config/update.ini names no update server";

// [update] server: scheme and host (and any path prefix) of the update server, without a
// trailing "/"; empty when none is set.
std::wstring update_server();

// True when config/update.ini names an update server or the client's manifest itself.
bool updates_configured();

}  // namespace tovik
