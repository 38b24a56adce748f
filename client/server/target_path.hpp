#pragma once
// Turns a request target into a file path below the document root, refusing any path that
// climbs out of it and the folders that hold the client's private data.
#include <string>
#include <string_view>

namespace tovik::server {

enum class target_status_t { ok, bad_request, not_found };

// Paths below the document root that are never served, nor anything below them: settings and
// local data, logs, crash dumps, the updater's staging files, the player's logs and the
// working copy of its log. Lower case: they are matched ignoring case.
inline constexpr std::string_view private_paths[] = {"config",     "log",         "dump",
                                                     "updatetemp", "varnel/logs", "varnel.log"};

// Whether a path relative to the document root ("a/b", no empty or dot segments) is or lies
// below one of the private paths, letter case aside.
bool is_private_path(std::string_view relative);

// On ok, relative holds the URL-decoded path without its leading "/", query or fragment,
// with empty and "." segments dropped.
target_status_t resolve_target(std::string_view target, std::string& relative);

}  // namespace tovik::server
