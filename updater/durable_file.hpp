#pragma once
// Writing files that count only once they are complete: every write, the flush to disk and
// the close are checked, so a full disk or an I/O error is reported instead of leaving a
// short file that looks finished.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tovik {

// Creates (or truncates) the file with exactly these bytes and flushes it to disk. Returns 0,
// or the errno value of the step that failed.
int write_durable_file(const std::filesystem::path& file, std::string_view bytes);

struct copy_result_t {
    int error = 0;          // errno value of the failed step, 0 on success
    std::uint32_t crc = 0;  // CRC-32 of the bytes copied
};

// Copies source to a new file target with the given mode, flushed to disk; the CRC-32 of
// what was copied lets the caller check the source it actually read.
copy_result_t copy_durable_file(const std::filesystem::path& source,
                                const std::filesystem::path& target, mode_t mode);

}  // namespace tovik
