/*
 * Reads and writes INI values with paths resolved below the executable's directory, and turns a
 * value's text into a flag.
 */
#include "foundation/config.hpp"

#include <cstdint>
#include <cwctype>

#include "foundation/exe_dir.hpp"
#include "foundation/ini_file.hpp"

namespace tovik {

std::wstring read_ini_value(const std::wstring& path, const std::wstring& section,
                            const std::wstring& key, const std::wstring& def) {
    // The buffer is one larger than ini_value_chars because read_profile_string keeps buffer_chars
    // - 1 characters, so a value holds at most 255.
    return read_profile_string(path_in_exe_dir(path), section, key, def, ini_value_chars + 1);
}

bool write_ini_value(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                     const std::wstring& value) {
    return write_profile_string(path_in_exe_dir(path), section, key, value);
}

bool ini_text_to_bool(const std::wstring& text) {
    // Parsed as a 32-bit unsigned number the way the C library does: leading blanks, an
    // optional sign, digits, anything after them ignored.
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    std::uint64_t number = 0;
    bool digits = false;
    bool out_of_range = false;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        digits = true;
        number = number * 10 + static_cast<std::uint64_t>(text[i] - L'0');
        // Stopping once past UINT32_MAX keeps the 64-bit number from overflowing; such text then
        // falls back to the "true" comparison.
        if (number > UINT32_MAX) {
            out_of_range = true;
            break;
        }
    }
    if (!digits || out_of_range) {
        return text == L"true";
    }
    std::uint32_t value = static_cast<std::uint32_t>(number);
    if (negative) {
        // A minus sign wraps modulo 2^32: "-255" gives 0xFFFFFF01, whose low byte is 1, so it
        // counts as true.
        value = static_cast<std::uint32_t>(0u - value);
    }
    // Only the low byte is compared: "257" is 0x101 with low byte 1 and is true, while "2" is
    // false.
    return (value & 0xFFu) == 1u;
}

}  // namespace tovik
