#pragma once
// Writing files that count only once they are complete: every write, the flush to disk and
// the close are checked, so a full disk or an I/O error is reported instead of leaving a
// short file that looks finished.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace tovik {

// Flushes everything written to the file system that holds path; 0 or the errno value.
int flush_file_system(const std::filesystem::path& path);

struct copy_result_t {
    int error = 0;          // errno value of the failed step, 0 on success
    std::uint32_t crc = 0;  // CRC-32 of the bytes copied
};

// Copies source to a new file target with the given mode, flushed to disk; the CRC-32 of
// what was copied lets the caller check the source it actually read.
copy_result_t copy_durable_file(const std::filesystem::path& source,
                                const std::filesystem::path& target, mode_t mode);

}  // namespace tovik
