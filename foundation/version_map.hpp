#pragma once
// The player version map of config/version.ini: "default" and each server version to the
// player version that serves it.
#include <map>
#include <string>

#include "foundation/logger.hpp"

namespace tovik {

using version_map_t = std::map<std::string, std::string>;

version_map_t read_version_map(const logger::log_fn_t& log);

// The map built from the JSON text of [config] version; exposed for the player launch tests.
version_map_t parse_version_map(const std::string& json, const logger::log_fn_t& log);

}  // namespace tovik
