#pragma once
// What the server knows about one served file: its reply header lines and, for small files,
// its content. One cache per I/O thread, so lookups take no lock.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>

namespace tovik::server {

struct file_entry_t {
    // "Content-Type", "Content-Length" and "Last-Modified" lines, each ending in CRLF.
    std::string head;
    // The "Last-Modified" line alone, for answers without content.
    std::string last_modified_line;
    // The whole content when in_memory; larger files are sent from disk.
    std::string body;
    bool in_memory = false;
    std::uint64_t size = 0;
    std::time_t modified = 0;
    // Identity of what was read, to notice a file replaced or changed on disk.
    dev_t device = 0;
    ino_t inode = 0;
    timespec change_time{};
};

class file_cache_t {
public:
    // Files up to this size are kept in memory.
    static constexpr std::uint64_t memory_file_limit = 256 * 1024;
    // Beyond these totals the cache starts over.
    static constexpr std::size_t max_entries = 4096;
    static constexpr std::size_t max_memory_bytes = 64 * 1024 * 1024;

    // The entry kept for path when it still describes the file with the status just taken;
    // null otherwise.
    std::shared_ptr<const file_entry_t> find(const std::string& path, const struct stat& status);
    // Makes and keeps the entry for path from the open regular file fd and its status; null
    // when its content cannot be read.
    std::shared_ptr<const file_entry_t> add(const std::string& path, int fd,
                                            const struct stat& status);

private:
    std::unordered_map<std::string, std::shared_ptr<const file_entry_t>> entries_;
    std::size_t memory_bytes_ = 0;
};

}  // namespace tovik::server
