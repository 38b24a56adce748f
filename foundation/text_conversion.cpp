/*
 * Converts between UTF-8, code page 936 and wide strings. UTF-8 is decoded and encoded by hand,
 * one scalar value per wchar_t; a truncated, overlong, surrogate or out-of-range sequence empties
 * the whole result. Code page 936 goes through iconv via a per-thread converter, which opens its
 * descriptor once, resets the shift state before each conversion and grows its output buffer until
 * all of the input fits.
 */
#include "foundation/text_conversion.hpp"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace tovik {
namespace {

// Continuation bytes have the bit pattern 10xxxxxx.
bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Excludes the surrogate range and anything above U+10FFFF, neither of which UTF-8 may carry.
bool is_scalar_value(char32_t code) {
    return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

// One iconv descriptor per thread and direction: descriptors keep shift state and are not
// safe to share between threads.
class iconv_converter_t {
public:
    iconv_converter_t(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~iconv_converter_t() {
        if (cd_ != invalid()) {
            iconv_close(cd_);
        }
    }
    iconv_converter_t(const iconv_converter_t&) = delete;
    iconv_converter_t& operator=(const iconv_converter_t&) = delete;

    // Converts all of input; false when the descriptor is missing or the input is invalid.
    bool convert(const char* input, std::size_t size, std::string& output) {
        if (cd_ == invalid()) {
            return false;
        }
        // A call with null input resets the shift state, so an earlier failed conversion cannot
        // affect this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input);
        std::size_t in_left = size;
        // The first buffer allows four output bytes per input byte plus slack: 10 input bytes get
        // 56.
        output.assign(size * 4 + 16, '\0');
        std::size_t used = 0;
        for (;;) {
            // Recomputed on each pass because resizing may move the buffer.
            char* out = output.data() + used;
            std::size_t out_left = output.size() - used;
            std::size_t result = iconv(cd_, &in, &in_left, &out, &out_left);
            // iconv moves out forward and shrinks out_left, so the bytes written so far are the
            // buffer size minus what is left.
            used = output.size() - out_left;
            if (result != static_cast<std::size_t>(-1)) {
                char* flush_out = output.data() + used;
                std::size_t flush_left = output.size() - used;
                // A call with null input writes any closing shift sequence into the remaining
                // space.
                if (iconv(cd_, nullptr, nullptr, &flush_out, &flush_left) ==
                    static_cast<std::size_t>(-1)) {
                    return false;
                }
                used = output.size() - flush_left;
                output.resize(used);
                return true;
            }
            // Only a full output buffer is retried; invalid or incomplete input fails.
            if (errno != E2BIG) {
                return false;
            }
            // Doubling keeps the written prefix, and in and in_left already mark the unconverted
            // rest.
            output.resize(output.size() * 2);
        }
    }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_;
};

}  // namespace

std::wstring utf8_to_wide(std::string_view text) {
    std::wstring result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the length: 0xE4 shifted right by 4 is 0xE, so three
        // bytes; a stray continuation byte or 0xF8 and above gives 0.
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        if (length == 0 || i + length > text.size()) {
            return {};
        }
        // Keeps only the payload bits of the lead byte.
        char32_t code = length == 1   ? lead
                        : length == 2 ? (lead & 0x1F)
                        : length == 3 ? (lead & 0x0F)
                                      : (lead & 0x07);
        for (std::size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if (!is_continuation(next)) {
                return {};
            }
            // Each continuation byte adds six bits: E4 B8 AD gives 0x4, then 0x138, then 0x4E2D.
            code = (code << 6) | (next & 0x3F);
        }
        // Rejects overlong forms: C0 80 decodes to 0, which is below the 0x80 that a two-byte
        // sequence must reach.
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || !is_scalar_value(code)) {
            return {};
        }
        result.push_back(static_cast<wchar_t>(code));
        i += length;
    }
    return result;
}

std::string wide_to_utf8(std::wstring_view text) {
    std::string result;
    result.reserve(text.size());
    for (wchar_t wide : text) {
        char32_t code = static_cast<char32_t>(wide);
        // A surrogate or a value above U+10FFFF empties the result.
        if (!is_scalar_value(code)) {
            return {};
        }
        if (code < 0x80) {
            result.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            // U+00E9 becomes 0xC3 0xA9: the bits above the low six go after 0xC0, and the low six
            // go after 0x80.
            result.push_back(static_cast<char>(0xC0 | (code >> 6)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (code >> 12)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (code >> 18)));
            result.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return result;
}

std::wstring cp936_to_wide(std::string_view text) {
    // thread_local gives each thread its own descriptor, opened on that thread's first call and
    // closed when the thread ends.
    thread_local iconv_converter_t converter("WCHAR_T", "CP936");
    std::string bytes;
    if (!converter.convert(text.data(), text.size(), bytes)) {
        return {};
    }
    // The converted bytes are native wchar_t units, so the character count is the byte size
    // divided by sizeof(wchar_t).
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()),
                        bytes.size() / sizeof(wchar_t));
}

std::string wide_to_cp936(std::wstring_view text) {
    thread_local iconv_converter_t converter("CP936", "WCHAR_T");
    std::string bytes;
    // The wide text is handed over as its raw bytes, sizeof(wchar_t) bytes per character.
    if (!converter.convert(reinterpret_cast<const char*>(text.data()),
                           text.size() * sizeof(wchar_t), bytes)) {
        return {};
    }
    return bytes;
}

}  // namespace tovik
