/*
 * Deletes the leftover .~tmp files below an installation folder. sweep_tmp_files takes the
 * installation lock and does nothing when the lock is not held. It then settles an interrupted
 * replacement through the journal, and only after that calls remove_tmp_files, which walks the
 * folder recursively and deletes the matches.
 */
#include "foundation/tmp_files.hpp"

#include <vector>

#include "foundation/log_format.hpp"
#include "foundation/replacement_journal.hpp"

namespace tovik {

void remove_tmp_files(const std::filesystem::path& path) {
    std::error_code error;
    // A path that is no folder, or cannot be examined, climbs to its parent instead: for
    // /opt/app/x.~tmp the folder /opt/app is swept.
    if (!std::filesystem::is_directory(path, error)) {
        const auto parent = path.parent_path();
        // A root is its own parent, so this check ends the climb there.
        if (!parent.empty() && parent != path) {
            remove_tmp_files(parent);
        }
        return;
    }
    // Collected first: removing while walking would disturb the walk.
    std::vector<std::filesystem::path> found;
    // Unreadable subfolders are skipped rather than ending the walk; any other error stops it, and
    // what was found so far is still deleted.
    std::filesystem::recursive_directory_iterator walk(
        path, std::filesystem::directory_options::skip_permission_denied, error);
    for (const std::filesystem::recursive_directory_iterator end; !error && walk != end;
         walk.increment(error)) {
        // Only the final extension counts: a.~tmp matches and a.~tmp.bak does not.
        if (walk->path().extension() == ".~tmp") {
            found.push_back(walk->path());
        }
    }
    for (const auto& entry : found) {
        // Each failure is ignored, and the same error object is reused for every removal.
        std::filesystem::remove(entry, error);
    }
}

void sweep_tmp_files(const logger::log_fn_t& log, const std::filesystem::path& folder) {
    log_format(log, logger::level_t::info, "remove all tmp files...");
    // Backups are what undoes a replacement cut short: it is settled first, and while another
    // process replaces files or a replacement cannot be settled, they all stay.
    installation_lock_t lock(folder, false);
    if (!lock.held()) {
        log_format(log, logger::level_t::warning, "files are being replaced, tmp files kept");
        return;
    }
    // An unsettled replacement keeps its backups, so the sweep returns before it removes anything.
    switch (settle_interrupted_replacement(lock, folder)) {
        case settled_t::nothing:
            break;
        case settled_t::rolled_back:
            log_format(log, logger::level_t::warning, "interrupted replacement rolled back");
            break;
        case settled_t::finished:
            log_format(log, logger::level_t::info, "interrupted replacement finished");
            break;
        case settled_t::failed:
            log_format(log, logger::level_t::error,
                       "interrupted replacement cannot be rolled back, tmp files kept");
            return;
    }
    remove_tmp_files(folder);
}

}  // namespace tovik
