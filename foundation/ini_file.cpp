/*
 * Reads and writes INI files as whole texts in memory. read_file detects the encoding from a
 * byte-order mark and decodes the file to one wide string. split_lines marks line offsets, and
 * locate walks those lines to find the first matching section and key and where that section's
 * entries end. read_profile_string returns the found value or the default. write_profile_string,
 * serialised per file by writer_lock_of, edits the text in place, and write_file encodes it again
 * in the encoding it was read with.
 */
#include "foundation/ini_file.hpp"

#include <unistd.h>

#include <cwctype>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/text_conversion.hpp"
#include "foundation/whole_file.hpp"

namespace tovik {
namespace {

enum class encoding_t { utf8, utf8_bom, utf16le };

struct ini_text_t {
    encoding_t encoding = encoding_t::utf8;
    std::wstring text;
};

bool is_blank(wchar_t c) {
    // '\n' is not blank because split_lines already cuts at it; a '\r' left at a line's end is
    // trimmed here.
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\v' || c == L'\f';
}

std::wstring trim(std::wstring_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_blank(text[begin])) {
        ++begin;
    }
    while (end > begin && is_blank(text[end - 1])) {
        --end;
    }
    return std::wstring(text.substr(begin, end - begin));
}

bool equal_no_case(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::wstring decode_utf16le(const std::string& bytes, std::size_t offset) {
    std::wstring result;
    for (std::size_t i = offset; i + 1 < bytes.size(); i += 2) {
        // Each byte pair is read low byte first; a trailing odd byte is dropped because the loop
        // needs i + 1 in range.
        char32_t unit =
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            char32_t low = static_cast<unsigned char>(bytes[i + 2]) |
                           (static_cast<unsigned char>(bytes[i + 3]) << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // A high and a low surrogate combine: D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600. An unpaired surrogate is kept as it is.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        result.push_back(static_cast<wchar_t>(unit));
    }
    return result;
}

std::string encode_utf16le(std::wstring_view text) {
    std::string bytes;
    auto put = [&bytes](char32_t unit) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    };
    for (wchar_t c : text) {
        char32_t code = static_cast<char32_t>(c);
        // Code points from 0x10000 become a surrogate pair, the reverse of decode_utf16le: 0x1F600
        // gives D83D DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 + (code >> 10));
            put(0xDC00 + (code & 0x3FF));
        } else {
            put(code);
        }
    }
    return bytes;
}

bool read_file(const std::filesystem::path& file, ini_text_t& out) {
    std::optional<std::string> read = read_regular_file(file);
    if (!read) {
        return false;
    }
    const std::string& bytes = *read;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        out.encoding = encoding_t::utf16le;
        out.text = decode_utf16le(bytes, 2);
    } else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        out.encoding = encoding_t::utf8_bom;
        out.text = utf8_to_wide(std::string_view(bytes).substr(3));
    } else {
        out.encoding = encoding_t::utf8;
        out.text = utf8_to_wide(bytes);
        // A file in the legacy code page still reads rather than vanishing.
        if (out.text.empty() && !bytes.empty()) {
            out.text = cp936_to_wide(bytes);
        }
    }
    return true;
}

// Writes through a temporary file of its own and a rename, so a crash never leaves half a file.
bool write_file(const std::filesystem::path& file, const ini_text_t& content) {
    std::string bytes;
    if (content.encoding == encoding_t::utf16le) {
        bytes = "\xFF\xFE" + encode_utf16le(content.text);
    } else {
        bytes = (content.encoding == encoding_t::utf8_bom ? "\xEF\xBB\xBF" : "") +
                wide_to_utf8(content.text);
    }
    std::error_code ec;
    // A missing folder is not created, so the write fails instead.
    if (file.has_parent_path() && !std::filesystem::exists(file.parent_path(), ec)) {
        return false;
    }
    return write_whole_file(file, bytes);
}

// Writers of one file take turns: each reads, changes and replaces the whole file, so two at
// once would lose one change.
std::mutex& writer_lock_of(const std::filesystem::path& file) {
    static std::mutex registry_lock;
    static std::map<std::filesystem::path, std::mutex> locks;
    std::error_code ec;
    // Keys are canonical where possible, so two spellings of one file share one mutex. Entries are
    // never removed, and std::map keeps each mutex at a fixed address, so the returned reference
    // stays valid after the registry lock is released.
    std::filesystem::path key = std::filesystem::weakly_canonical(file, ec);
    if (ec) {
        key = file.lexically_normal();
    }
    std::lock_guard lock(registry_lock);
    return locks[key];
}

struct line_t {
    std::size_t begin;  // offset of the line in the text
    std::size_t end;    // offset just after the line's content (before "\n")
};

// A trailing '\n' adds no empty last line, and an empty text has no lines.
std::vector<line_t> split_lines(const std::wstring& text) {
    std::vector<line_t> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find(L'\n', begin);
        if (end == std::wstring::npos) {
            lines.push_back({begin, text.size()});
            break;
        }
        lines.push_back({begin, end});
        begin = end + 1;
    }
    return lines;
}

// The section name of a "[name]" line, or false for any other line.
bool section_name(std::wstring_view line, std::wstring& name) {
    std::wstring trimmed = trim(line);
    if (trimmed.empty() || trimmed.front() != L'[') {
        return false;
    }
    std::size_t close = trimmed.find(L']');
    // A missing ']' makes the rest of the line the name, so "[main" names main; "[ a ]x" names a.
    name = trim(std::wstring_view(trimmed).substr(
        1, close == std::wstring::npos ? std::wstring::npos : close - 1));
    return true;
}

// Splits a "key=value" line; comments and lines without "=" are not entries.
bool key_value(std::wstring_view line, std::wstring& key, std::wstring& value) {
    std::wstring trimmed = trim(line);
    if (trimmed.empty() || trimmed.front() == L';') {
        return false;
    }
    std::size_t equals = trimmed.find(L'=');
    if (equals == std::wstring::npos) {
        return false;
    }
    key = trim(std::wstring_view(trimmed).substr(0, equals));
    value = trim(std::wstring_view(trimmed).substr(equals + 1));
    // Only a matching pair is removed: a value 'x' gives x, while a value that starts with a
    // double quote and ends with a single one keeps both.
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return true;
}

struct location_t {
    bool section_found = false;
    std::size_t section_end_line = 0;  // index of the line after the section's last entry
    bool key_found = false;
    std::size_t key_line = 0;
    std::wstring value;
};

location_t locate(const std::wstring& text, const std::vector<line_t>& lines,
                  const std::wstring& section, const std::wstring& key) {
    location_t where;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::wstring_view line(text.data() + lines[i].begin, lines[i].end - lines[i].begin);
        std::wstring name;
        if (section_name(line, name)) {
            if (inside) {
                return where;  // the first section of that name is the one used
            }
            // Sections with other names are skipped until a matching one appears; after that, the
            // next header ends the search.
            inside = equal_no_case(name, section);
            if (inside) {
                where.section_found = true;
                where.section_end_line = i + 1;
            }
            continue;
        }
        if (!inside) {
            continue;
        }
        std::wstring entry_key;
        std::wstring value;
        if (key_value(line, entry_key, value)) {
            where.section_end_line = i + 1;
            // For a duplicate key the first value wins, yet section_end_line still moves past
            // every later entry.
            if (!where.key_found && equal_no_case(entry_key, key)) {
                where.key_found = true;
                where.key_line = i;
                where.value = value;
            }
        } else if (!trim(line).empty()) {
            where.section_end_line = i + 1;
        }
    }
    return where;
}

}  // namespace

std::wstring read_profile_string(const std::filesystem::path& file, const std::wstring& section,
                                 const std::wstring& key, const std::wstring& def,
                                 std::size_t buffer_chars) {
    std::wstring result = def;
    // Only the default loses its trailing blanks here; a found value is already trimmed by
    // key_value.
    while (!result.empty() && is_blank(result.back())) {
        result.pop_back();
    }
    ini_text_t content;
    if (read_file(file, content)) {
        location_t where =
            locate(content.text, split_lines(content.text), trim(section), trim(key));
        if (where.key_found) {
            result = where.value;
        }
    }
    // A zero-sized buffer returns empty text whatever was found, since it has no room even for the
    // terminator.
    if (buffer_chars == 0) {
        return {};
    }
    if (result.size() > buffer_chars - 1) {
        result.resize(buffer_chars - 1);
    }
    return result;
}

bool write_profile_string(const std::filesystem::path& file, const std::wstring& section,
                          const std::wstring& key, const std::wstring& value) {
    std::lock_guard lock(writer_lock_of(file));
    std::error_code ec;
    if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec)) {
        return false;  // a FIFO, device or folder is not ours to replace
    }
    ini_text_t content;
    // A missing or unreadable file leaves content empty with UTF-8 encoding, so the write creates
    // a fresh file.
    read_file(file, content);
    std::wstring& text = content.text;
    std::vector<line_t> lines = split_lines(text);
    const std::wstring name = trim(section);
    const std::wstring entry = trim(key) + L"=" + value;
    location_t where = locate(text, lines, name, trim(key));
    if (where.key_found) {
        const line_t& line = lines[where.key_line];
        std::size_t end = line.end;
        if (end > line.begin && text[end - 1] == L'\r') {
            --end;  // keep the line's own ending
        }
        text.replace(line.begin, end - line.begin, entry);
    } else if (where.section_found) {
        // section_end_line is at least the header's index plus one, so last is the header itself
        // or the section's last entry or non-blank line.
        const line_t& last = lines[where.section_end_line - 1];
        bool crlf = last.end > last.begin && text[last.end - 1] == L'\r';
        std::wstring eol = crlf ? L"\r\n" : L"\n";
        // When that line is the text's last and has no line break, the break goes before the entry
        // instead.
        if (last.end == text.size()) {
            text += eol + entry;
        } else {
            // last.end + 1 is just past its '\n', so the entry starts the next line:
            // "[a]\nx=1\n[b]" with y=2 gives "[a]\nx=1\ny=2\n[b]".
            text.insert(last.end + 1, entry + eol);
        }
    } else {
        if (!text.empty() && text.back() != L'\n') {
            text += L"\n";
        }
        // A missing section is appended at the end, after the file's last line has been completed
        // with a line break.
        text += L"[" + name + L"]\n" + entry + L"\n";
    }
    return write_file(file, content);
}

}  // namespace tovik
