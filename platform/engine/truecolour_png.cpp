#include "platform/engine/truecolour_png.hpp"

#include <libdeflate.h>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace engine {
namespace {

using result_t = truecolour_png_result_t;

constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint8_t rgb = 2;
constexpr std::uint8_t rgba = 6;

std::uint32_t big_endian(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
           (std::uint32_t{at[2]} << 8) | at[3];
}

bool chunk_is(const std::uint8_t* type, const char (&name)[5]) {
    return std::equal(type, type + 4, name);
}

struct header_t {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
};

// Kept by each decoding thread from frame to frame: the buffers are as large as a frame, and
// their pages stay mapped.
struct scratch_t {
    struct decompressor_free_t {
        void operator()(libdeflate_decompressor* decompressor) const {
            libdeflate_free_decompressor(decompressor);
        }
    };
    std::unique_ptr<libdeflate_decompressor, decompressor_free_t> decompressor{
        libdeflate_alloc_decompressor()};
    std::vector<std::uint8_t> compressed;  // the IDAT chunks' data, joined
    std::vector<std::uint8_t> rows;        // each row's filter byte, then its bytes
    std::vector<std::uint8_t> zero_row;    // "the row above" the first one
};

// The chunks up to IEND: the header and the joined image data, or why not.
result_t read_chunks(std::span<const std::uint8_t> png, header_t& header,
                     std::vector<std::uint8_t>& compressed) {
    if (png.size() < signature.size() + 8 + 13 ||
        !std::equal(signature.begin(), signature.end(), png.begin())) {
        return result_t::other_kind;
    }
    const std::uint8_t* at = png.data() + signature.size();
    const std::uint8_t* const end = png.data() + png.size();
    if (big_endian(at) != 13 || !chunk_is(at + 4, "IHDR")) {
        return result_t::other_kind;
    }
    const std::uint8_t* fields = at + 8;
    header.width = big_endian(fields);
    header.height = big_endian(fields + 4);
    const std::uint8_t depth = fields[8];
    const std::uint8_t colour = fields[9];
    if (header.width > largest_png_side || header.height > largest_png_side) {
        return result_t::broken;
    }
    if (header.width == 0 || header.height == 0 || depth != 8 ||
        (colour != rgb && colour != rgba) || fields[10] != 0 || fields[11] != 0 ||
        fields[12] != 0) {
        return result_t::other_kind;
    }
    header.channels = colour == rgba ? 4 : 3;
    at += 8 + 13 + 4;
    compressed.clear();
    bool data_ended = false;  // the image data's chunks must follow one another
    while (end - at >= 8) {
        const std::uint32_t length = big_endian(at);
        const std::uint8_t* type = at + 4;
        if (length > static_cast<std::size_t>(end - at) - 8) {
            return result_t::broken;
        }
        const std::uint8_t* data = at + 8;
        if (chunk_is(type, "IEND")) {
            break;
        }
        if (chunk_is(type, "IDAT")) {
            if (data_ended) {
                return result_t::broken;
            }
            compressed.insert(compressed.end(), data, data + length);
        } else {
            data_ended = !compressed.empty();
            const bool critical = (type[0] & 0x20) == 0;
            // A suggested palette means nothing to truecolour pixels; a colour key does.
            if (chunk_is(type, "tRNS") || (critical && !chunk_is(type, "PLTE"))) {
                return result_t::other_kind;
            }
        }
        // A missing checksum after the last chunk costs nothing: it is not read.
        at = data + std::min<std::size_t>(std::size_t{length} + 4, end - data);
    }
    return compressed.empty() ? result_t::broken : result_t::decoded;
}

// The zlib stream's two header bytes, then the deflate stream it wraps (its Adler-32 checksum
// after it is left unread).
bool inflate(libdeflate_decompressor& decompressor, const std::vector<std::uint8_t>& zlib,
             std::uint8_t* out, std::size_t size) {
    if (zlib.size() < 2) {
        return false;
    }
    const unsigned method = zlib[0];
    const unsigned flags = zlib[1];
    if ((method & 0x0f) != 8 || (method >> 4) > 7 || ((method << 8) | flags) % 31 != 0 ||
        (flags & 0x20) != 0) {
        return false;
    }
    return libdeflate_deflate_decompress(&decompressor, zlib.data() + 2, zlib.size() - 2, out, size,
                                         nullptr) == LIBDEFLATE_SUCCESS;
}

std::uint8_t paeth(std::uint8_t left, std::uint8_t above, std::uint8_t corner) {
    const int estimate = left + above - corner;
    const int to_left = std::abs(estimate - left);
    const int to_above = std::abs(estimate - above);
    const int to_corner = std::abs(estimate - corner);
    if (to_left <= to_above && to_left <= to_corner) {
        return left;
    }
    return to_above <= to_corner ? above : corner;
}

// Undoes a row's filter in place; `above` holds the row above, already undone.
template <int channels>
bool unfilter(std::uint8_t filter, std::uint8_t* __restrict row,
              const std::uint8_t* __restrict above, std::size_t bytes) {
    switch (filter) {
        case 0:
            return true;
        case 1:
            for (std::size_t i = channels; i < bytes; ++i) {
                row[i] = static_cast<std::uint8_t>(row[i] + row[i - channels]);
            }
            return true;
        case 2: {
            // In blocks of a fixed length, which the compiler turns into vector additions even
            // where it would not for a loop of unknown length.
            constexpr std::size_t block = 32;
            std::size_t i = 0;
            for (; i + block <= bytes; i += block) {
                for (std::size_t k = i; k < i + block; ++k) {
                    row[k] = static_cast<std::uint8_t>(row[k] + above[k]);
                }
            }
            for (; i < bytes; ++i) {
                row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
            }
            return true;
        }
        case 3:
            for (std::size_t i = 0; i < channels; ++i) {
                row[i] = static_cast<std::uint8_t>(row[i] + (above[i] >> 1));
            }
            for (std::size_t i = channels; i < bytes; ++i) {
                row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - channels] + above[i]) >> 1));
            }
            return true;
        case 4:
            for (std::size_t i = 0; i < channels; ++i) {
                row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
            }
            for (std::size_t i = channels; i < bytes; ++i) {
                row[i] = static_cast<std::uint8_t>(
                    row[i] + paeth(row[i - channels], above[i], above[i - channels]));
            }
            return true;
        default:
            return false;
    }
}

std::uint32_t load_word(const std::uint8_t* at) {
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TRUECOLOUR_PNG_SHUFFLE 1
// Four pixels at a time by one byte shuffle (SSSE3, in nearly every x86 processor since 2006),
// a third of the time of the word at a time below. Returns the pixels done; 16 bytes are read
// for 4 pixels, so with RGB the last pixels of a row are left to the caller.
template <int channels>
[[gnu::target("ssse3")]] std::size_t shuffle_to_argb(const std::uint8_t* row, std::uint32_t* out,
                                                     std::size_t width) {
    const __m128i order = channels == 4
                              ? _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
                              : _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i alpha =
        channels == 4 ? _mm_setzero_si128() : _mm_set1_epi32(static_cast<int>(0xff000000u));
    std::size_t x = 0;
    for (; x + 4 <= width && x * channels + 16 <= width * channels; x += 4) {
        const __m128i pixels =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x * channels));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_or_si128(_mm_shuffle_epi8(pixels, order), alpha));
    }
    return x;
}

bool has_ssse3() {
    static const bool has = __builtin_cpu_supports("ssse3") != 0;
    return has;
}
#endif

// Whole words read and rearranged: a pixel's bytes at a time cost several times as much. An RGB
// row's last pixel reads one byte past the row, which the caller provides.
template <int channels>
void to_argb(const std::uint8_t* __restrict row, std::uint32_t* __restrict out, std::size_t width) {
    static_assert(std::endian::native == std::endian::little ||
                  std::endian::native == std::endian::big);
    std::size_t x = 0;
#ifdef TRUECOLOUR_PNG_SHUFFLE
    if (has_ssse3()) {
        x = shuffle_to_argb<channels>(row, out, width);
        row += x * channels;
    }
#endif
    for (; x < width; ++x, row += channels) {
        const std::uint32_t word = load_word(row);
        if constexpr (std::endian::native == std::endian::big) {
            // R G B A as 0xRRGGBBAA
            out[x] = channels == 4 ? (word >> 8) | (word << 24) : 0xff000000u | (word >> 8);
        } else if constexpr (channels == 4) {
            // R G B A as 0xAABBGGRR: red and blue change places
            out[x] = (word & 0xff00ff00u) | ((word & 0xffu) << 16) | ((word >> 16) & 0xffu);
        } else {
            // R G B (next) as 0xNNBBGGRR; the bytes swapped (one instruction) give 0xRRGGBBNN
            const std::uint32_t swapped =
                (word << 24) | ((word & 0xff00u) << 8) | ((word >> 8) & 0xff00u) | (word >> 24);
            out[x] = 0xff000000u | (swapped >> 8);
        }
    }
}

// Each row is undone and turned into words while it is still in the cache.
template <int channels>
bool unfilter_rows(std::uint8_t* rows, const std::uint8_t* zero_row, const header_t& header,
                   std::uint32_t* out) {
    const std::size_t bytes = std::size_t{header.width} * channels;
    const std::uint8_t* above = zero_row;
    for (std::uint32_t y = 0; y < header.height; ++y) {
        std::uint8_t* row = rows + y * (bytes + 1);
        if (!unfilter<channels>(row[0], row + 1, above, bytes)) {
            return false;
        }
        to_argb<channels>(row + 1, out + std::size_t{y} * header.width, header.width);
        above = row + 1;
    }
    return true;
}

}  // namespace

truecolour_png_result_t decode_truecolour_png(std::span<const std::uint8_t> png,
                                              argb_image_t& image) {
    thread_local scratch_t scratch;
    header_t header;
    const result_t chunks = read_chunks(png, header, scratch.compressed);
    if (chunks != result_t::decoded) {
        return chunks;
    }
    if (!scratch.decompressor) {
        return result_t::other_kind;  // out of memory: libpng may still manage
    }
    const std::size_t row_bytes = std::size_t{header.width} * header.channels;
    const std::size_t size = (row_bytes + 1) * header.height;
    if (size / most_inflated_per_byte > scratch.compressed.size()) {
        return result_t::broken;
    }
    // Grown only, so a frame of the same size as the last writes over pages already mapped.
    // One byte more for the last row's last pixel, read as a whole word.
    if (scratch.rows.size() < size + 1) {
        scratch.rows.resize(size + 1);
    }
    if (scratch.zero_row.size() < row_bytes) {
        scratch.zero_row.resize(row_bytes);
    }
    if (!inflate(*scratch.decompressor, scratch.compressed, scratch.rows.data(), size)) {
        return result_t::broken;
    }
    image.pixels.resize(std::size_t{header.width} * header.height);
    const bool undone = header.channels == 4
                            ? unfilter_rows<4>(scratch.rows.data(), scratch.zero_row.data(), header,
                                               image.pixels.data())
                            : unfilter_rows<3>(scratch.rows.data(), scratch.zero_row.data(), header,
                                               image.pixels.data());
    if (!undone) {
        return result_t::broken;
    }
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    image.opaque = header.channels == 3;
    return result_t::decoded;
}

}  // namespace engine
