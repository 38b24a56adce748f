#include "foundation/tmp_files.hpp"

#include <vector>

#include "foundation/log_format.hpp"

namespace tovik {

void remove_tmp_files(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        const auto parent = path.parent_path();
        if (!parent.empty() && parent != path) {
            remove_tmp_files(parent);
        }
        return;
    }
    // Collected first: removing while walking would disturb the walk.
    std::vector<std::filesystem::path> found;
    std::filesystem::recursive_directory_iterator walk(
        path, std::filesystem::directory_options::skip_permission_denied, error);
    for (const std::filesystem::recursive_directory_iterator end; !error && walk != end;
         walk.increment(error)) {
        if (walk->path().extension() == ".~tmp") {
            found.push_back(walk->path());
        }
    }
    for (const auto& entry : found) {
        std::filesystem::remove(entry, error);
    }
}

void sweep_tmp_files(const logger::log_fn_t& log, const std::filesystem::path& folder) {
    log_format(log, logger::level_t::info, "remove all tmp files...");
    remove_tmp_files(folder);
}

}  // namespace tovik
