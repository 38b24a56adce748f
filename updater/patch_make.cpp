/*
 * Builds a patch by compressing the next version with zstd, using the previous version as a
 * referenced prefix, so that only a decoder given the same previous bytes can expand it. Each call
 * makes one compression context and sets its parameters before compressing. The unique_ptr deleter
 * frees the context on every exit, including when check throws.
 */
#include "updater/patch_make.hpp"

#include <zstd.h>

#include <memory>
#include <stdexcept>

#include "updater/patch_format.hpp"

namespace tovik {
namespace {

struct cctx_deleter_t {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

void check(std::size_t result) {
    if (ZSTD_isError(result)) {
        throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(result));
    }
}

}  // namespace

std::string make_patch(std::string_view previous, std::string_view next, int level) {
    std::unique_ptr<ZSTD_CCtx, cctx_deleter_t> context(ZSTD_createCCtx());
    if (!context) {
        throw std::runtime_error("zstd: out of memory");
    }
    check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level));
    check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog,
                                 patch_window_log(previous.size(), next.size())));
    // Long matching finds the old version's bytes wherever they moved to.
    check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1));
    check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1));
    // The frame records this size; compress2 reports an error if the input it is given differs.
    check(ZSTD_CCtx_setPledgedSrcSize(context.get(), next.size()));
    // The prefix applies only to the next compression, and zstd keeps the pointer, so previous
    // must stay alive until compress2 returns.
    check(ZSTD_CCtx_refPrefix(context.get(), previous.data(), previous.size()));
    // compressBound is the worst-case output, so one call never runs out of room; the string is
    // then cut to the real size.
    std::string patch(ZSTD_compressBound(next.size()), '\0');
    const std::size_t size =
        ZSTD_compress2(context.get(), patch.data(), patch.size(), next.data(), next.size());
    check(size);
    patch.resize(size);
    return patch;
}

}  // namespace tovik
