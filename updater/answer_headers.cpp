/*
 * Collects the four headers used to resume a download from raw header lines, matching names
 * regardless of case, and parses the start byte of a Content-Range. A status line clears
 * everything taken so far, so only the final answer's headers remain.
 */
#include "updater/answer_headers.hpp"

#include <strings.h>

#include <charconv>

namespace tovik {
namespace {

bool starts_with_name(std::string_view line, std::string_view name) {
    // The line must be longer than the name, so a bare "etag:" is not taken; strncasecmp lets
    // "ETag:" match.
    return line.size() > name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0;
}

std::string header_value(std::string_view line, std::string_view name) {
    std::string_view value = line.substr(name.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t')) {
        value.remove_suffix(1);
    }
    // A value goes back to the server in a request header (If-Range): one with control bytes
    // could split that request, so it counts as absent.
    for (char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return {};
        }
    }
    return std::string(value);
}

}  // namespace

void answer_headers_t::take(std::string_view line) {
    if (line.rfind("HTTP/", 0) == 0) {
        *this = {};
        return;
    }
    for (auto [name, field] : {std::pair{std::string_view("accept-ranges:"), &accept_ranges},
                               std::pair{std::string_view("content-range:"), &content_range},
                               std::pair{std::string_view("etag:"), &etag},
                               std::pair{std::string_view("last-modified:"), &last_modified}}) {
        if (starts_with_name(line, name)) {
            *field = header_value(line, name);
            return;
        }
    }
}

std::optional<std::uint64_t> range_start(std::string_view content_range) {
    constexpr std::string_view unit = "bytes ";
    if (content_range.rfind(unit, 0) != 0) {
        return std::nullopt;
    }
    const char* begin = content_range.data() + unit.size();
    const char* end = content_range.data() + content_range.size();
    std::uint64_t first = 0;
    auto [next, error] = std::from_chars(begin, end, first);
    if (error != std::errc() || next == begin || next == end || *next != '-') {
        return std::nullopt;
    }
    return first;
}

}  // namespace tovik
