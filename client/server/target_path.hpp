#pragma once
// Turns a request target into a file path below the document root, refusing any path that
// climbs out of it and the folders that hold the client's private data.
#include <string>
#include <string_view>

namespace tovik::server {

enum class target_status_t { ok, bad_request, not_found };

// Folders below the document root that are never served: settings and local data, logs,
// crash dumps and the updater's staging files.
inline constexpr std::string_view private_folders[] = {"config", "log", "Dump", "UpdateTemp"};

// On ok, relative holds the URL-decoded path without its leading "/", query or fragment,
// with empty and "." segments dropped.
target_status_t resolve_target(std::string_view target, std::string& relative);

}  // namespace tovik::server
