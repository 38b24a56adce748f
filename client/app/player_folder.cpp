/*
 * Removes each subfolder of the player's folder whose name is not a value in the version map, then
 * removes its loose files once the kept subfolders number the map's size less one. Entries whose
 * name starts with a dot are never touched. Every filesystem error goes into one shared error code
 * and is ignored, so a folder that cannot be read removes nothing.
 */
#include "client/app/player_folder.hpp"

#include <algorithm>
#include <vector>

namespace tovik::app {

void tidy_player_folder(const std::filesystem::path& folder, const version_map_t& versions) {
    std::error_code ec;
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '.') {
            continue;
        }
        if (entry.is_directory(ec)) {
            folders.push_back(entry.path());
        } else if (entry.is_regular_file(ec)) {
            files.push_back(entry.path());
        }
    }
    std::size_t kept = 0;
    for (const auto& sub : folders) {
        const std::string name = sub.filename().string();
        // Compares against the map's values, not its keys. For example, a map of three entries
        // with two of its values present as folders gives kept 2 = 3 - 1, so the loose files go
        // too.
        bool named = std::any_of(versions.begin(), versions.end(),
                                 [&](const auto& entry) { return entry.second == name; });
        if (named) {
            ++kept;
        } else {
            std::filesystem::remove_all(sub, ec);
        }
    }
    // Loose files go only when every version the map names (besides its default) is in place.
    if (!versions.empty() && kept == versions.size() - 1) {
        for (const auto& file : files) {
            std::filesystem::remove(file, ec);
        }
    }
}

}  // namespace tovik::app
