#pragma once
// Installed files set aside before new ones take their place, recorded on disk before the
// first of them is touched: a replacement cut short by a kill, a crash or a power cut is
// rolled back at the next start, so an installation is always one release or the other.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "foundation/unique_fd.hpp"

namespace tovik {

// An installed file's backup name: its path followed by ".~tmp".
std::filesystem::path backup_name(const std::filesystem::path& local);

// Where a new copy from another file system is written beside its target before it is renamed
// over it: the target is never seen half written.
std::filesystem::path incoming_name(const std::filesystem::path& local);

// One process at a time replaces or sweeps the files of the installation in a folder. The
// kernel lets go of the lock when its process ends, however it ends.
class installation_lock_t {
public:
    // Waits for the lock when wait is true; otherwise held() tells whether it was free.
    installation_lock_t(const std::filesystem::path& folder, bool wait);

    bool held() const { return held_; }

private:
    unique_fd_t folder_;
    bool held_ = false;
};

// One path a replacement changes.
struct replaced_path_t {
    std::filesystem::path local;
    bool had_file = false;   // it held a file when the replacement began
    bool set_aside = false;  // that file has been renamed to its backup name
};

class replacement_journal_t {
public:
    // The journal of the installation in folder (the file "update.journal" there), under the
    // installation's lock, waited for. Throws std::system_error when the lock cannot be had.
    explicit replacement_journal_t(const std::filesystem::path& folder);
    replacement_journal_t(const replacement_journal_t&) = delete;
    replacement_journal_t& operator=(const replacement_journal_t&) = delete;

    // Records the paths about to be replaced and which of them hold a file now, flushed to
    // disk, before any of them is touched; backups left by earlier runs go first, so that
    // every backup a recovery finds is this run's. Throws std::filesystem::filesystem_error
    // naming the path that cannot be replaced, or std::system_error.
    void begin(const std::vector<std::filesystem::path>& locals);

    // Frees a begun local path for a new copy: an installed file is renamed to its backup name
    // (which also works while it runs); what a path listed twice holds is this run's own copy
    // and is removed. Returns the mode the new copy should take. Throws std::system_error.
    mode_t set_aside(const std::filesystem::path& local, mode_t new_file_mode);

    // The backups made so far.
    std::vector<std::filesystem::path> backups() const;

    // Every new file is in place, its content on disk: makes their names durable, removes the
    // backups outside the journal's folder (those inside are left to its sweep) and ends the
    // journal. Throws std::system_error when that fails; the journal then stays.
    void commit();

    // Puts back every recorded file, newest first, and ends the journal; returns the local
    // paths that could not be put back (their backups and the journal then stay on disk).
    std::vector<std::filesystem::path> restore();

private:
    std::filesystem::path folder_;
    installation_lock_t lock_;
    std::vector<replaced_path_t> records_;
};

enum class settled_t {
    nothing,      // no replacement was cut short
    rolled_back,  // one was cut short; every file is back as it was before it
    finished,     // one had put every file in place; its left-overs are gone
    failed,       // files could not be put back; the journal and the backups stay
};

// Settles a replacement of the installation in folder that was cut short, under the lock the
// caller holds.
settled_t settle_interrupted_replacement(const installation_lock_t& lock,
                                         const std::filesystem::path& folder);

}  // namespace tovik
