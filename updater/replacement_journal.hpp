#pragma once
// Installed files set aside before new ones take their place, so that a failed update can put
// every one of them back byte for byte.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace tovik {

// An installed file's backup name: its path followed by ".~tmp".
std::filesystem::path backup_name(const std::filesystem::path& local);

class replacement_journal_t {
public:
    // Frees the local path for a new copy: an installed file is renamed to its backup name
    // (which also works while it runs), an absent one is noted so that undoing removes the new
    // copy. Returns the mode the new copy should take. Throws std::system_error.
    mode_t set_aside(const std::filesystem::path& local, mode_t new_file_mode);

    // The backups made so far.
    std::vector<std::filesystem::path> backups() const;

    // Puts back every recorded file, newest first; returns the local paths that could not be
    // put back (their backups are then still on disk).
    std::vector<std::filesystem::path> restore();

private:
    struct record_t {
        std::filesystem::path local;
        std::optional<std::filesystem::path> backup;
    };
    std::vector<record_t> records_;
};

}  // namespace tovik
