/*
 * Parses /proc/<pid>/maps text in place: maps_reader_t cuts one line at a time off the front of
 * its view, and parse_line splits it into a mapping_t whose path points into that same text, so
 * the text must outlive every result. modules_from_maps and mapping_containing each walk the whole
 * text afresh with a reader of their own.
 */
#include "platform/crash_dump/process_maps.hpp"

namespace crash_dump {

namespace {

// Consumes the leading hex digits of either case: "7f3a-" gives 0x7f3a and leaves "-". False when
// there are none.
bool take_hex(std::string_view& text, std::uint64_t& value) {
    value = 0;
    std::size_t digits = 0;
    for (; digits < text.size(); ++digits) {
        const char c = text[digits];
        unsigned nibble = 0;
        if (c >= '0' && c <= '9') {
            nibble = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            nibble = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            nibble = static_cast<unsigned>(c - 'A' + 10);
        } else {
            break;
        }
        value = (value << 4) | nibble;
    }
    text.remove_prefix(digits);
    return digits > 0;
}

bool take_decimal(std::string_view& text, std::uint64_t& value) {
    value = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    }
    text.remove_prefix(digits);
    return digits > 0;
}

bool take_char(std::string_view& text, char expected) {
    if (text.empty() || text.front() != expected) {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

void skip_blanks(std::string_view& text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
}

// Skips one field and the spaces after it, leaving text at the start of the next field.
void skip_field(std::string_view& text) {
    while (!text.empty() && text.front() != ' ') {
        text.remove_prefix(1);
    }
    skip_blanks(text);
}

// "start-end perms offset dev inode [path]"
bool parse_line(std::string_view line, mapping_t& mapping) {
    // For "00400000-00452000 r-xp 00000000 08:02 173521 /usr/bin/foo" this gives start 0x400000,
    // end 0x452000, offset 0, inode 173521 and path /usr/bin/foo; permissions and device are
    // skipped unread.
    if (!take_hex(line, mapping.start) || !take_char(line, '-') || !take_hex(line, mapping.end) ||
        !take_char(line, ' ')) {
        return false;
    }
    skip_field(line);  // permissions
    if (!take_hex(line, mapping.offset)) {
        return false;
    }
    skip_blanks(line);
    skip_field(line);  // device
    if (!take_decimal(line, mapping.inode)) {
        return false;
    }
    skip_blanks(line);
    // The path is the rest of the line, so a path holding spaces stays whole.
    mapping.path = line;
    return mapping.start < mapping.end;
}

}  // namespace

bool maps_reader_t::next(mapping_t& mapping) {
    // Empty lines, such as the one after a final newline, are passed over; the first malformed
    // line returns false, so the lines after it are never read.
    while (!rest_.empty()) {
        const std::size_t end_of_line = rest_.find('\n');
        const std::string_view line = rest_.substr(0, end_of_line);
        rest_.remove_prefix(end_of_line == std::string_view::npos ? rest_.size() : end_of_line + 1);
        if (line.empty()) {
            continue;
        }
        return parse_line(line, mapping);
    }
    return false;
}

std::size_t modules_from_maps(std::string_view maps, std::span<mapped_module_t> modules) {
    std::size_t count = 0;
    maps_reader_t reader(maps);
    mapping_t mapping;
    while (reader.next(mapping)) {
        // Anonymous memory and pseudo names such as [stack] are not files.
        if (mapping.inode == 0 || mapping.path.empty() || mapping.path.front() != '/') {
            continue;
        }
        mapped_module_t* known = nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            if (modules[i].path == mapping.path) {
                known = &modules[i];
            }
        }
        // Later mappings of a known file only stretch its end; a file whose first mapping is at a
        // nonzero offset is never added.
        if (known != nullptr) {
            if (mapping.end > known->end) {
                known->end = mapping.end;
            }
        } else if (mapping.offset == 0 && count < modules.size()) {
            modules[count++] = mapped_module_t{mapping.start, mapping.end, mapping.path};
        }
    }
    return count;
}

bool mapping_containing(std::string_view maps, std::uint64_t address, mapping_t& found) {
    maps_reader_t reader(maps);
    mapping_t mapping;
    while (reader.next(mapping)) {
        // End is exclusive; the first mapping holding the address wins.
        if (address >= mapping.start && address < mapping.end) {
            found = mapping;
            return true;
        }
    }
    return false;
}

}  // namespace crash_dump
