/*
 * Looks up one HKEY_LOCAL_MACHINE value in .reg text. decode_store turns the file's bytes into
 * wide text according to its byte-order mark, and logical_lines joins continued hex data.
 * find_hklm_string walks the lines, tracking whether the current [key] section is the wanted one,
 * and hands each matching value's text to value_data. Strings come back re-encoded in code page
 * 936 with a NUL, as the narrow registry functions give them, and the last assignment in the file
 * decides the result.
 */
#include "foundation/registry.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/platform_constants.hpp"
#include "foundation/privileges.hpp"
#include "foundation/text_conversion.hpp"
#include "foundation/whole_file.hpp"

namespace tovik {
namespace {

constexpr std::wstring_view root_key = L"hkey_local_machine\\";

// Code units to code points; false on a broken surrogate pair.
bool decode_utf16le(std::string_view bytes, std::wstring& text) {
    text.clear();
    // Pairs of bytes form little-endian code units; an odd trailing byte is ignored. A high
    // surrogate needs a low one right after it: D83D then DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, while a low surrogate on its own fails.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char32_t unit =
            static_cast<std::uint8_t>(bytes[i]) | static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size()) {
                return false;
            }
            const char32_t low = static_cast<std::uint8_t>(bytes[i + 2]) |
                                 static_cast<std::uint8_t>(bytes[i + 3]) << 8;
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            text.push_back(
                static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        } else {
            text.push_back(static_cast<wchar_t>(unit));
        }
    }
    return true;
}

std::wstring decode_store(std::string_view bytes) {
    std::wstring text;
    if (bytes.starts_with("\xFF\xFE")) {
        return decode_utf16le(bytes.substr(2), text) ? text : std::wstring();
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return utf8_to_wide(bytes.substr(3));
    }
    // Old "REGEDIT4" files are written in the system's code page.
    text = utf8_to_wide(bytes);
    // An empty UTF-8 result is taken as a failed decode, and the bytes are then read as code page
    // 936 instead.
    return text.empty() ? cp936_to_wide(bytes) : text;
}

std::wstring lower_ascii(std::wstring text) {
    for (auto& c : text) {
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    return text;
}

std::wstring_view trimmed(std::wstring_view text) {
    const auto first = text.find_first_not_of(L" \t\r");
    if (first == std::wstring_view::npos) {
        return {};
    }
    // Only space, tab and carriage return are trimmed, so CRLF line ends lose their CR here; an
    // all-blank line becomes empty.
    return text.substr(first, text.find_last_not_of(L" \t\r") - first + 1);
}

// Logical lines: hexadecimal data continues on the next line after a trailing backslash.
std::vector<std::wstring> logical_lines(std::wstring_view text) {
    std::vector<std::wstring> lines;
    std::wstring current;
    std::size_t start = 0;
    // Using <= runs once more after a final newline, adding an empty line that later matches
    // nothing.
    while (start <= text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring_view::npos) {
            end = text.size();
        }
        current += trimmed(text.substr(start, end - start));
        start = end + 1;
        // Only lines that assign hex data are joined; a trailing backslash elsewhere stays part of
        // the line. The backslash is dropped and the next trimmed line is appended to this one.
        if (current.ends_with(L'\\') && current.find(L"=hex") != std::wstring::npos) {
            current.pop_back();
            continue;
        }
        lines.push_back(std::move(current));
        current.clear();
    }
    // Left over when the text ends in the middle of a continued hex value.
    if (!current.empty()) {
        lines.push_back(std::move(current));
    }
    return lines;
}

// Reads a quoted text with the \\ and \" escapes from text[at] == '"'; at ends after it.
std::optional<std::wstring> quoted(std::wstring_view text, std::size_t& at) {
    std::wstring result;
    for (++at; at < text.size(); ++at) {
        const wchar_t c = text[at];
        if (c == L'"') {
            ++at;
            return result;
        }
        // A backslash before any other character is not an escape and is kept together with that
        // character.
        if (c == L'\\' && at + 1 < text.size() && (text[at + 1] == L'\\' || text[at + 1] == L'"')) {
            ++at;
        }
        result.push_back(text[at]);
    }
    // Without a closing quote the text is rejected.
    return std::nullopt;
}

int hex_digit(wchar_t c) {
    if (c >= L'0' && c <= L'9') {
        return static_cast<int>(c - L'0');
    }
    // Setting bit 0x20 folds ASCII upper-case letters onto lower-case, so 'F' and 'f' both give
    // 15.
    const wchar_t lower = c | 0x20;
    return lower >= L'a' && lower <= L'f' ? static_cast<int>(lower - L'a' + 10) : -1;
}

// "41,00,42" as bytes; blanks and an empty list are allowed.
std::optional<std::string> hex_bytes(std::wstring_view text) {
    std::string bytes;
    int digits = 0;
    unsigned value = 0;
    for (const wchar_t c : text) {
        if (c == L',' || c == L' ' || c == L'\t') {
            if (digits != 0) {
                bytes.push_back(static_cast<char>(value));
            }
            digits = 0;
            value = 0;
            continue;
        }
        const int digit = hex_digit(c);
        // A byte has at most two digits; a separator resets the count, and repeated separators add
        // no bytes.
        if (digit < 0 || ++digits > 2) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    if (digits != 0) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

std::optional<std::string> narrow_string(const std::wstring& text) {
    std::string narrow = wide_to_cp936(text);
    // wide_to_cp936 gives empty text when the text cannot be converted, which is told apart here
    // from converting empty text. The NUL appended below counts toward registry_value_capacity.
    if (narrow.empty() && !text.empty()) {
        return std::nullopt;
    }
    narrow.push_back('\0');
    return narrow;
}

// The value's data as the narrow registry functions hand it over: strings in code page 936
// with their NUL, other types as stored.
std::optional<std::string> value_data(std::wstring_view text) {
    if (text.starts_with(L'"')) {
        std::size_t at = 0;
        const auto value = quoted(text, at);
        // Anything but blanks after the closing quote makes the value malformed.
        if (!value || !trimmed(text.substr(at)).empty()) {
            return std::nullopt;
        }
        return narrow_string(*value);
    }
    if (text.starts_with(L"dword:")) {
        const auto digits = text.substr(6);
        // One to eight hex digits keep the number within 32 bits; dword:00000102 becomes the bytes
        // 02 01 00 00.
        if (digits.empty() || digits.size() > 8) {
            return std::nullopt;
        }
        std::uint32_t number = 0;
        for (const wchar_t c : digits) {
            const int digit = hex_digit(c);
            if (digit < 0) {
                return std::nullopt;
            }
            number = number * 16 + static_cast<std::uint32_t>(digit);
        }
        // Stored little-endian, as the registry keeps a DWORD.
        std::string data(4, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<char>(number >> (8 * i));
        }
        return data;
    }
    if (text.starts_with(L"hex")) {
        const std::size_t colon = text.find(L':');
        if (colon == std::wstring_view::npos) {
            return std::nullopt;
        }
        // The type is what lies between "hex" and the colon: empty for plain binary, "(2)" for an
        // expandable string, and so on; only the three string types are converted.
        const std::wstring_view type = text.substr(3, colon - 3);
        auto bytes = hex_bytes(text.substr(colon + 1));
        if (!bytes) {
            return std::nullopt;
        }
        // String, expandable string and multi-string data are UTF-16LE.
        if (type == L"(1)" || type == L"(2)" || type == L"(7)") {
            std::wstring value;
            if (!decode_utf16le(*bytes, value)) {
                return std::nullopt;
            }
            // Text stops at the first NUL, so a multi-string gives only its first string.
            return narrow_string(value.substr(0, value.find(L'\0')));
        }
        return bytes;
    }
    return std::nullopt;
}

}  // namespace

std::string find_hklm_string(std::string_view store_bytes, const std::string& sub_key,
                             const std::string& value_name) {
    const std::wstring wanted_key = std::wstring(root_key) + lower_ascii(utf8_to_wide(sub_key));
    const std::wstring wanted_name = lower_ascii(utf8_to_wide(value_name));
    bool in_key = false;
    std::optional<std::string> data;
    for (const auto& line : logical_lines(decode_store(store_bytes))) {
        if (line.starts_with(L'[')) {
            // Every header switches the section, so values after any other key, including a
            // deletion header such as [-...], are skipped.
            in_key =
                line.ends_with(L']') && lower_ascii(line.substr(1, line.size() - 2)) == wanted_key;
            continue;
        }
        if (!in_key) {
            continue;
        }
        std::wstring name;
        std::size_t at = 0;
        // '@' is the default value: the name stays empty and matches an empty value_name.
        if (line.starts_with(L'@')) {
            at = 1;
        } else if (line.starts_with(L'"')) {
            const auto quoted_name = quoted(line, at);
            if (!quoted_name) {
                continue;
            }
            name = *quoted_name;
        } else {
            continue;
        }
        const std::wstring_view rest = trimmed(std::wstring_view(line).substr(at));
        if (!rest.starts_with(L'=') || lower_ascii(name) != wanted_name) {
            continue;
        }
        // Later lines win, as a later import overwrites; "-" deletes the value.
        const std::wstring_view text = trimmed(rest.substr(1));
        data = text == L"-" ? std::nullopt : value_data(text);
    }
    // The capacity is checked against the whole data, NUL included, so 1023 code-page bytes is the
    // longest string returned.
    if (!data || data->size() > registry_value_capacity) {
        return {};
    }
    // Everything before the first NUL is returned, which for strings is the text without its
    // terminator.
    return data->substr(0, data->find('\0'));
}

std::string read_hklm_string(const std::filesystem::path& store, const std::string& sub_key,
                             const std::string& value_name) {
    // Reading a store that only administrators may read needs these, as the registry does.
    enable_privilege(L"SeBackupPrivilege");
    enable_privilege(L"SeDebugPrivilege");
    return find_hklm_string(read_whole_file(store), sub_key, value_name);
}

std::string read_hklm_string(const std::string& sub_key, const std::string& value_name) {
    // The default store is the file named by platform::registry_file_path.
    return read_hklm_string(std::filesystem::path(platform::registry_file_path), sub_key,
                            value_name);
}

}  // namespace tovik
