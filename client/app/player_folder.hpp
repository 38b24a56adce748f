#pragma once
// Start-up tidying of the player's folder: versions the version map no longer names go.
#include <filesystem>

#include "foundation/version_map.hpp"

namespace tovik::app {

void tidy_player_folder(const std::filesystem::path& folder, const version_map_t& versions);

}  // namespace tovik::app
