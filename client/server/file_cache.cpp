/*
 * Keeps, per path, a served file's reply header lines and, up to memory_file_limit, its whole
 * content. Each hit is checked against a fresh stat, so a file changed or replaced on disk is read
 * again. find returns a matching entry or drops the stale one, and add builds a new entry from an
 * open descriptor. When a cap would be passed, add empties the whole map rather than evicting
 * single entries.
 */
#include "client/server/file_cache.hpp"

#include <unistd.h>

#include <cerrno>

#include "client/server/content_type.hpp"
#include "client/server/http_date.hpp"

namespace tovik::server {

namespace {

// Device and inode catch a replaced file; size and change time catch one rewritten in place, to
// the nanosecond.
bool same_file(const file_entry_t& entry, const struct stat& status) {
    return entry.device == status.st_dev && entry.inode == status.st_ino &&
           entry.size == static_cast<std::uint64_t>(status.st_size) &&
           entry.change_time.tv_sec == status.st_ctim.tv_sec &&
           entry.change_time.tv_nsec == status.st_ctim.tv_nsec &&
           entry.modified == status.st_mtim.tv_sec;
}

// pread at offset done leaves the descriptor's own position alone. A zero read, from a file
// shorter than its stat said, fails.
bool read_content(int fd, std::string& body, std::uint64_t size) {
    body.resize(size);
    std::size_t done = 0;
    while (done < body.size()) {
        const ssize_t n =
            ::pread(fd, body.data() + done, body.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A dot before the last slash belongs to a directory, so "a.d/readme" yields an empty extension.
std::string extension_of(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    return path.substr(dot);
}

}  // namespace

std::shared_ptr<const file_entry_t> file_cache_t::find(const std::string& path,
                                                       const struct stat& status) {
    const auto found = entries_.find(path);
    if (found == entries_.end()) {
        return nullptr;
    }
    if (same_file(*found->second, status)) {
        return found->second;
    }
    memory_bytes_ -= found->second->body.size();
    entries_.erase(found);
    return nullptr;
}

std::shared_ptr<const file_entry_t> file_cache_t::add(const std::string& path, int fd,
                                                      const struct stat& status) {
    if (const auto stale = entries_.find(path); stale != entries_.end()) {
        memory_bytes_ -= stale->second->body.size();
        entries_.erase(stale);
    }
    auto entry = std::make_shared<file_entry_t>();
    entry->size = static_cast<std::uint64_t>(status.st_size);
    entry->modified = status.st_mtim.tv_sec;
    entry->device = status.st_dev;
    entry->inode = status.st_ino;
    entry->change_time = status.st_ctim;
    entry->in_memory = entry->size <= memory_file_limit;
    if (entry->in_memory && !read_content(fd, entry->body, entry->size)) {
        return nullptr;
    }
    entry->last_modified_line = "Last-Modified: " + format_http_date(entry->modified) + "\r\n";
    entry->head.append("Content-Type: ")
        .append(content_type_for(extension_of(path)))
        .append("\r\nContent-Length: ")
        .append(std::to_string(entry->size))
        .append("\r\n")
        .append(entry->last_modified_line);
    // This is checked before the new entry is counted. For example, 63.9 MiB held plus a 200 KiB
    // body passes 64 MiB, so every entry is dropped. Entries still held through shared pointers
    // stay alive.
    if (entries_.size() >= max_entries || memory_bytes_ + entry->body.size() > max_memory_bytes) {
        entries_.clear();
        memory_bytes_ = 0;
    }
    memory_bytes_ += entry->body.size();
    entries_.emplace(path, entry);
    return entry;
}

}  // namespace tovik::server
