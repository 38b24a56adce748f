#include "foundation/replacement_journal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <system_error>

#include "foundation/whole_file.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// The journal: a first line naming the format, a line with the state, then one entry per
// path: '1' when it held a file at the start, '0' when not, the path, and a NUL (a path may
// hold any other byte).
constexpr const char* journal_file = "update.journal";
constexpr std::string_view format_line = "skivora replacement journal 1\n";
constexpr std::string_view replacing_line = "replacing\n";
constexpr std::string_view committed_line = "committed\n";

struct journal_content_t {
    bool committed = false;
    std::vector<replaced_path_t> entries;
};

[[noreturn]] void throw_errno() {
    throw std::system_error(errno, std::generic_category());
}

bool exists_no_follow(const fs::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

bool remove_if_there(const fs::path& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool inside(const fs::path& path, const fs::path& folder) {
    auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end() || (std::next(end) == folder.end() && end->empty());
}

// Renames of the journal and of installed files reach the disk with their folder's entry.
void flush_folder(const fs::path& folder) {
    unique_fd_t fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || fsync(fd.get()) != 0) {
        throw_errno();
    }
}

void write_journal(const fs::path& folder, const journal_content_t& content) {
    std::string text(format_line);
    text += content.committed ? committed_line : replacing_line;
    for (const replaced_path_t& entry : content.entries) {
        text += entry.had_file ? '1' : '0';
        text += entry.local.string();
        text += '\0';
    }
    if (!write_whole_file(folder / journal_file, text)) {
        throw_errno();
    }
    flush_folder(folder);
}

void end_journal(const fs::path& folder) {
    if (!remove_if_there(folder / journal_file)) {
        throw_errno();
    }
}

// Nothing when there is no journal; a journal that cannot be read counts as one that cannot
// be settled.
std::optional<journal_content_t> read_journal(const fs::path& folder, bool& unreadable) {
    unreadable = false;
    const fs::path file = folder / journal_file;
    struct stat info {};
    if (lstat(file.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // Settling renames and removes the files it names: a journal is followed only when nobody
    // could have written or changed it who may not change the installation anyway. Only those
    // who may write the folder can put a file there (the installation may be shared by a group
    // that writes it).
    struct stat folder_info {};
    const bool trusted = S_ISREG(info.st_mode) && stat(folder.c_str(), &folder_info) == 0 &&
                         (folder_info.st_mode & S_IWOTH) == 0 && (info.st_mode & S_IWOTH) == 0 &&
                         ((info.st_mode & S_IWGRP) == 0 || ((folder_info.st_mode & S_IWGRP) != 0 &&
                                                            info.st_gid == folder_info.st_gid));
    if (!trusted) {
        unreadable = true;
        return std::nullopt;
    }
    std::optional<std::string> text = read_regular_file(file);
    const std::size_t head = format_line.size() + replacing_line.size();
    if (!text || text->compare(0, format_line.size(), format_line) != 0 || text->size() < head) {
        unreadable = true;
        return std::nullopt;
    }
    journal_content_t content;
    const std::string state = text->substr(format_line.size(), replacing_line.size());
    content.committed = state == committed_line;
    if (!content.committed && state != replacing_line) {
        unreadable = true;
        return std::nullopt;
    }
    for (std::size_t at = head; at < text->size();) {
        std::size_t end = text->find('\0', at);
        if (end == std::string::npos || end == at + 1 ||
            ((*text)[at] != '0' && (*text)[at] != '1')) {
            unreadable = true;
            return std::nullopt;
        }
        replaced_path_t entry{text->substr(at + 1, end - at - 1), (*text)[at] == '1'};
        // Backups of earlier runs went before the journal began: a backup is this run's.
        entry.set_aside = entry.had_file && exists_no_follow(backup_name(entry.local));
        content.entries.push_back(std::move(entry));
        at = end + 1;
    }
    return content;
}

// Every path back to what it held when the journal began, newest first. A path whose file was
// set aside gets it back from its backup; one that held nothing loses what this run put there.
std::vector<fs::path> roll_back(const std::vector<replaced_path_t>& entries) {
    std::vector<fs::path> failed;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        remove_if_there(incoming_name(entry->local));
        const fs::path backup = backup_name(entry->local);
        bool put_back = true;
        if (!entry->had_file) {
            put_back = remove_if_there(entry->local);
        } else if (entry->set_aside) {
            put_back = std::rename(backup.c_str(), entry->local.c_str()) == 0;
        }
        if (!put_back) {
            failed.push_back(entry->local);
        }
    }
    return failed;
}

// The new files are all in place: what only undoing needed goes.
void finish(const fs::path& folder, const std::vector<replaced_path_t>& entries) {
    for (const replaced_path_t& entry : entries) {
        remove_if_there(incoming_name(entry.local));
        if (!inside(entry.local, folder)) {
            remove_if_there(backup_name(entry.local));
        }
    }
    end_journal(folder);
}

// Makes the renames into each path's folder durable, once per folder. The files' content is
// on disk already (the caller's staged files are flushed before they are put in place), so
// the folders' entries are all that is left; flushing whole file systems would also wait for
// every other program's writes.
void flush_folders(const std::vector<replaced_path_t>& entries) {
    std::set<fs::path> flushed;
    for (const replaced_path_t& entry : entries) {
        const fs::path parent = entry.local.parent_path();
        if (!flushed.insert(parent).second) {
            continue;
        }
        // A folder that is gone has nothing left to flush.
        if (exists_no_follow(parent)) {
            flush_folder(parent);
        }
    }
}

}  // namespace

fs::path backup_name(const fs::path& local) {
    fs::path backup = local;
    backup += ".~tmp";
    return backup;
}

fs::path incoming_name(const fs::path& local) {
    fs::path incoming = local;
    incoming += ".~new";
    return incoming;
}

installation_lock_t::installation_lock_t(const fs::path& folder, bool wait)
    : folder_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    int result = -1;
    while (folder_ && (result = flock(folder_.get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 &&
           errno == EINTR) {
    }
    // A file system that keeps no locks cannot hold anyone off; replacing must still work.
    held_ = result == 0 || (folder_ && (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL));
}

replacement_journal_t::replacement_journal_t(const fs::path& folder)
    : folder_(folder), lock_(folder, true) {
    if (!lock_.held()) {
        throw_errno();
    }
}

void replacement_journal_t::begin(const std::vector<fs::path>& locals) {
    std::vector<replaced_path_t> records;
    for (const fs::path& local : locals) {
        bool listed =
            std::any_of(records.begin(), records.end(),
                        [&](const replaced_path_t& record) { return record.local == local; });
        if (listed) {
            continue;
        }
        auto refuse = [&local](int error) {
            throw fs::filesystem_error("replacement journal", local,
                                       std::error_code(error, std::generic_category()));
        };
        struct stat info {};
        bool had_file = lstat(local.c_str(), &info) == 0;
        // A path below a file holds nothing; putting a file there fails later, undone then.
        if (!had_file && errno != ENOENT && errno != ENOTDIR) {
            refuse(errno);
        }
        if (had_file && S_ISDIR(info.st_mode)) {
            refuse(EISDIR);
        }
        if (had_file && !remove_if_there(backup_name(local))) {
            refuse(errno);
        }
        records.push_back({local, had_file, false});
    }
    write_journal(folder_, {false, records});
    records_ = std::move(records);
}

mode_t replacement_journal_t::set_aside(const fs::path& local, mode_t new_file_mode) {
    auto record =
        std::find_if(records_.begin(), records_.end(),
                     [&](const replaced_path_t& listed) { return listed.local == local; });
    if (record == records_.end()) {
        throw std::system_error(ENOENT, std::generic_category());
    }
    struct stat info {};
    if (lstat(local.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            throw_errno();
        }
        return new_file_mode;
    }
    if (S_ISDIR(info.st_mode)) {
        throw std::system_error(EISDIR, std::generic_category());
    }
    const mode_t mode = info.st_mode & 07777;
    if (record->had_file && !record->set_aside) {
        if (std::rename(local.c_str(), backup_name(local).c_str()) != 0) {
            throw_errno();
        }
        record->set_aside = true;
    } else if (unlink(local.c_str()) != 0) {
        throw_errno();
    }
    return mode;
}

std::vector<fs::path> replacement_journal_t::backups() const {
    std::vector<fs::path> names;
    for (const replaced_path_t& record : records_) {
        if (record.set_aside) {
            names.push_back(backup_name(record.local));
        }
    }
    return names;
}

void replacement_journal_t::commit() {
    journal_content_t content{true, records_};
    flush_folders(content.entries);
    // Removing the backups outside the folder takes steps a kill can split; the journal then
    // says they are no longer needed. Without such backups, ending the journal is the commit.
    if (std::any_of(records_.begin(), records_.end(), [this](const replaced_path_t& record) {
            return !inside(record.local, folder_);
        })) {
        write_journal(folder_, content);
    }
    finish(folder_, content.entries);
    records_.clear();
}

std::vector<fs::path> replacement_journal_t::restore() {
    const std::vector<replaced_path_t> entries = std::move(records_);
    std::vector<fs::path> failed = roll_back(entries);
    if (failed.empty()) {
        try {
            flush_folders(entries);
            end_journal(folder_);
        } catch (const std::system_error&) {
            // The journal stays; the next start rolls back again, which finds nothing to do.
        }
    }
    records_.clear();
    return failed;
}

settled_t settle_interrupted_replacement(const installation_lock_t& lock, const fs::path& folder) {
    if (!lock.held()) {
        return settled_t::failed;
    }
    bool unreadable = false;
    std::optional<journal_content_t> content = read_journal(folder, unreadable);
    if (unreadable) {
        return settled_t::failed;
    }
    if (!content) {
        return settled_t::nothing;
    }
    try {
        if (content->committed) {
            finish(folder, content->entries);
            return settled_t::finished;
        }
        if (!roll_back(content->entries).empty()) {
            return settled_t::failed;
        }
        flush_folders(content->entries);
        end_journal(folder);
        return settled_t::rolled_back;
    } catch (const std::system_error&) {
        return settled_t::failed;
    }
}

}  // namespace tovik
