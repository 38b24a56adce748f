#pragma once
// Reading a process's /proc/<pid>/maps text without allocating: mappings, and the files mapped
// into the process as modules.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace crash_dump {

struct mapping_t {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t offset = 0;
    std::uint64_t inode = 0;
    // The mapped file's path, or a pseudo name such as "[stack]"; empty for anonymous memory.
    std::string_view path;
};

// Walks the lines of a maps text; a malformed line ends the walk.
class maps_reader_t {
public:
    explicit maps_reader_t(std::string_view text) : rest_(text) {}
    bool next(mapping_t& mapping);

private:
    std::string_view rest_;
};

// A file mapped into the process: from its mapping at file offset 0 to the end of the last
// mapping of the same file.
struct mapped_module_t {
    std::uint64_t base = 0;
    std::uint64_t end = 0;
    std::string_view path;
};

// Fills modules in the order of their base address; returns how many were found (at most
// modules.size()).
std::size_t modules_from_maps(std::string_view maps, std::span<mapped_module_t> modules);

// The mapping holding address; false when none does.
bool mapping_containing(std::string_view maps, std::uint64_t address, mapping_t& found);

}  // namespace crash_dump
