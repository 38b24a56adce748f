#include "updater/patch_apply.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_d_stableOutBuffer
#include <zstd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "foundation/unique_fd.hpp"
#include "updater/file_crc.hpp"
#include "updater/patch_format.hpp"

namespace tovik {
namespace {

// Patch bytes handed to the decoder at a time: small, so that each call makes at most a few
// blocks of output and the pages behind it can be let go often.
constexpr std::size_t input_step = 4096;
// Output made between two releases of mapped pages.
constexpr std::size_t release_every = std::size_t{4} << 20;

struct failure_t {
    std::string error;
};

std::string system_error(const char* what) {
    return std::string(what) + "[" + std::to_string(errno) + "]";
}

// A file mapped whole; empty files map to nothing.
class mapping_t {
public:
    mapping_t(int fd, std::size_t size, bool writable) : size_(size) {
        if (size == 0) {
            return;
        }
        void* at = mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                        writable ? MAP_SHARED : MAP_PRIVATE, fd, 0);
        if (at == MAP_FAILED) {
            throw failure_t{system_error("map file error")};
        }
        data_ = static_cast<std::uint8_t*>(at);
    }
    ~mapping_t() {
        if (data_ != nullptr) {
            munmap(data_, size_);
        }
    }
    mapping_t(const mapping_t&) = delete;
    mapping_t& operator=(const mapping_t&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Lets go of the resident pages below length: they stay in the page cache (written ones
    // included, the mapping being shared with the file) and come back on the next touch, but
    // no longer count as this process's memory.
    void release(std::size_t length) const {
        length -= length % static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        if (data_ != nullptr && length > 0) {
            madvise(data_, length, MADV_DONTNEED);
        }
    }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_;
};

struct dctx_deleter_t {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

void check(std::size_t result) {
    if (ZSTD_isError(result)) {
        throw failure_t{ZSTD_getErrorName(result)};
    }
}

std::uint64_t file_size(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        throw failure_t{system_error("read file error")};
    }
    return static_cast<std::uint64_t>(status.st_size);
}

// The size of the result, which the patch's frame header must state.
std::uint64_t result_size(int patch, std::uint64_t cap) {
    std::array<std::uint8_t, ZSTD_FRAMEHEADERSIZE_MAX> header{};
    const ssize_t got = pread(patch, header.data(), header.size(), 0);
    if (got < 0) {
        throw failure_t{system_error("read file error")};
    }
    const unsigned long long size =
        ZSTD_getFrameContentSize(header.data(), static_cast<std::size_t>(got));
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN) {
        throw failure_t{"no patch frame with a content size"};
    }
    if (size > cap) {
        throw failure_t{"answer larger than " + std::to_string(cap) + " bytes"};
    }
    return size;
}

std::uint32_t decode(int patch, const mapping_t& source, const mapping_t& target) {
    std::unique_ptr<ZSTD_DCtx, dctx_deleter_t> context(ZSTD_createDCtx());
    if (!context) {
        throw failure_t{"out of memory"};
    }
    check(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, patch_window_log_max));
    // The result is written straight into its mapped file: no window buffer of its size.
    check(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_stableOutBuffer, 1));
    check(ZSTD_DCtx_refPrefix(context.get(), source.data(), source.size()));
    // An empty result still needs a valid output buffer.
    std::uint8_t empty = 0;
    ZSTD_outBuffer out{target.data() != nullptr ? target.data() : &empty, target.size(), 0};
    std::array<std::uint8_t, input_step> chunk{};
    std::uint32_t crc = 0;
    std::size_t released_at = 0;
    bool frame_ended = false;
    for (;;) {
        const ssize_t got = read(patch, chunk.data(), chunk.size());
        if (got < 0) {
            throw failure_t{system_error("read file error")};
        }
        if (got == 0) {
            break;
        }
        if (frame_ended) {
            throw failure_t{"data after the patch frame"};
        }
        ZSTD_inBuffer in{chunk.data(), static_cast<std::size_t>(got), 0};
        while (in.pos < in.size && !frame_ended) {
            const std::size_t made_before = out.pos;
            const std::size_t left = ZSTD_decompressStream(context.get(), &out, &in);
            check(left);
            frame_ended = left == 0;
            crc = crc32_update(crc, static_cast<std::uint8_t*>(out.dst) + made_before,
                               out.pos - made_before);
            if (out.pos - released_at >= release_every) {
                source.release(source.size());
                target.release(out.pos);
                released_at = out.pos;
            }
        }
        if (in.pos < in.size) {
            throw failure_t{"data after the patch frame"};
        }
    }
    if (!frame_ended || out.pos != out.size) {
        throw failure_t{"patch cut short"};
    }
    return crc;
}

}  // namespace

patch_outcome_t apply_patch(const std::filesystem::path& source, const std::filesystem::path& patch,
                            const std::filesystem::path& target, std::uint64_t cap) {
    patch_outcome_t outcome;
    try {
        unique_fd_t source_fd(open(source.c_str(), O_RDONLY | O_CLOEXEC));
        unique_fd_t patch_fd(open(patch.c_str(), O_RDONLY | O_CLOEXEC));
        if (!source_fd || !patch_fd) {
            throw failure_t{system_error("read file error")};
        }
        const std::uint64_t size = result_size(patch_fd.get(), cap);
        unique_fd_t target_fd(open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!target_fd) {
            throw failure_t{system_error("write file error")};
        }
        // Blocks are taken before anything is written through the mapping: a full disk would
        // otherwise end the process with a bus error instead of failing the patch.
        if (size > 0) {
            if (const int error = posix_fallocate(target_fd.get(), 0, static_cast<off_t>(size));
                error != 0) {
                errno = error;
                throw failure_t{system_error("write file error")};
            }
        }
        const mapping_t source_map(source_fd.get(), file_size(source_fd.get()), false);
        {
            const mapping_t target_map(target_fd.get(), size, true);
            outcome.crc = decode(patch_fd.get(), source_map, target_map);
        }
        if (close(target_fd.release()) != 0) {
            throw failure_t{system_error("write file error")};
        }
        outcome.ok = true;
    } catch (const failure_t& failure) {
        outcome.error = failure.error;
    }
    return outcome;
}

}  // namespace tovik
