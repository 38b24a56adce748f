/*
 * Records each installed file set aside during an update so that it can be undone in reverse.
 * set_aside renames an existing file to its backup name, or notes that none existed. restore
 * renames backups back or deletes the files that were new, then forgets every record.
 */
#include "updater/replacement_journal.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tovik {
namespace {

[[noreturn]] void throw_errno() {
    throw std::system_error(errno, std::generic_category());
}

}  // namespace

std::filesystem::path backup_name(const std::filesystem::path& local) {
    std::filesystem::path backup = local;
    backup += ".~tmp";
    return backup;
}

mode_t replacement_journal_t::set_aside(const std::filesystem::path& local, mode_t new_file_mode) {
    bool recorded = std::any_of(records_.begin(), records_.end(),
                                [&](const record_t& record) { return record.local == local; });
    struct stat info {};
    // lstat looks at a symlink itself, so the link, not its target, is moved aside.
    if (lstat(local.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            throw_errno();
        }
        if (!recorded) {
            records_.push_back({local, std::nullopt});
        }
        // A new file has no mode to keep, so the caller's mode is returned.
        return new_file_mode;
    }
    if (S_ISDIR(info.st_mode)) {
        throw std::system_error(EISDIR, std::generic_category());
    }
    // Keeps the permission, set-id and sticky bits and drops the file type.
    mode_t mode = info.st_mode & 07777;
    if (recorded) {
        // A path listed twice: what lies there is this run's own copy, and the first backup
        // must stay the one that is put back.
        if (unlink(local.c_str()) != 0) {
            throw_errno();
        }
        return mode;
    }
    std::filesystem::path backup = backup_name(local);
    // A stale backup with the same name is removed first; its absence is fine.
    if (unlink(backup.c_str()) != 0 && errno != ENOENT) {
        throw_errno();
    }
    if (std::rename(local.c_str(), backup.c_str()) != 0) {
        throw_errno();
    }
    // Recorded only after the rename succeeds, so a throw leaves the journal unchanged.
    records_.push_back({local, backup});
    return mode;
}

std::vector<std::filesystem::path> replacement_journal_t::backups() const {
    std::vector<std::filesystem::path> names;
    for (const record_t& record : records_) {
        if (record.backup) {
            names.push_back(*record.backup);
        }
    }
    return names;
}

std::vector<std::filesystem::path> replacement_journal_t::restore() {
    std::vector<std::filesystem::path> failed;
    for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
        bool put_back = record->backup
                            ? std::rename(record->backup->c_str(), record->local.c_str()) == 0
                            : unlink(record->local.c_str()) == 0 || errno == ENOENT;
        if (!put_back) {
            failed.push_back(record->local);
        }
    }
    // Records are cleared even when some fail; those files appear only in the returned list.
    records_.clear();
    return failed;
}

}  // namespace tovik
