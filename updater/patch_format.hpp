#pragma once
// Binary patches between versions of a file: one zstd frame compressed with the earlier version
// as its prefix (the format of "zstd --patch-from"), its content size and checksum included.
// The window covers both versions, so the frame may reach back into any byte of the old one.
#include <cstdint>

namespace tovik {

// Window logarithms a patch may use: up to 2 GiB of history, as the 64-bit decoder allows.
inline constexpr int patch_window_log_max = 31;

// The window logarithm for a patch between versions of these sizes, as "zstd --patch-from"
// chooses it: the largest size's bit length plus one.
inline int patch_window_log(std::uint64_t old_size, std::uint64_t new_size) {
    std::uint64_t largest = old_size > new_size ? old_size : new_size;
    int bits = 0;
    while (largest > 0) {
        ++bits;
        largest >>= 1;
    }
    const int log = bits + 1;
    return log < 10 ? 10 : (log > patch_window_log_max ? patch_window_log_max : log);
}

}  // namespace tovik
