/*
 * Splits received bytes into lines at '\n', drops a trailing '\r', and sends the first line to
 * parse_request_line and each later one to parse_header until a blank line ends the head. Both
 * fill the caller's request_t with views into data, so data must outlive the request. The result
 * is incomplete while no blank line has arrived and bad on the first malformed line. It is
 * complete once the head has ended, with head_size set to the bytes consumed, leading blank lines
 * included.
 */
#include "client/server/request_parser.hpp"
#include "client/server/ascii_case.hpp"

#include <charconv>

namespace tovik::server {

namespace {

// Letters, digits and the punctuation allowed in an HTTP token. Every other byte is refused:
// space, controls, separators such as ':' or '/' and bytes above 0x7f.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

// An empty text is not a token, so an empty method or header name fails.
bool is_token(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!is_token_char(c)) {
            return false;
        }
    }
    return true;
}

// Only spaces and tabs are stripped, because parse_request has already cut the '\r'.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Marks the Connection header's options ("close", "keep-alive", others ignored).
void read_connection_options(std::string_view value, request_t& request) {
    // Walks the comma-separated options, e.g. "Keep-Alive, Upgrade" sets connection_keep_alive and
    // ignores Upgrade. Empty options between commas match nothing, and both flags can end up set.
    while (!value.empty()) {
        const auto comma = value.find(',');
        const auto option = trim(value.substr(0, comma));
        if (equals_ignoring_case(option, "close")) {
            request.connection_close = true;
        } else if (equals_ignoring_case(option, "keep-alive")) {
            request.connection_keep_alive = true;
        }
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
}

// Expects "method SP target SP version". Any further space stays in the version and makes it fail
// the check below.
bool parse_request_line(std::string_view line, request_t& request) {
    const auto first_space = line.find(' ');
    if (first_space == std::string_view::npos) {
        return false;
    }
    const auto second_space = line.find(' ', first_space + 1);
    if (second_space == std::string_view::npos) {
        return false;
    }
    request.method = line.substr(0, first_space);
    request.target = line.substr(first_space + 1, second_space - first_space - 1);
    const auto version = line.substr(second_space + 1);
    if (!is_token(request.method) || request.target.empty()) {
        return false;
    }
    for (char c : request.target) {
        // Bytes up to 0x20 and DEL are refused. Bytes above 0x7f pass, since the unsigned cast
        // makes them greater than 0x20.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            return false;
        }
    }
    // Only HTTP/1.0 to HTTP/1.9 pass, e.g. "HTTP/1.1" gives minor_version 1, while "HTTP/2.0" and
    // "HTTP/1.10" are bad.
    if (version.size() != 8 || version.substr(0, 7) != "HTTP/1." || version[7] < '0' ||
        version[7] > '9') {
        return false;
    }
    request.minor_version = version[7] - '0';
    return true;
}

bool parse_header(std::string_view line, request_t& request) {
    // The split is at the first colon, so a value may itself hold colons.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const auto name = line.substr(0, colon);
    // A name must be a token: this also refuses folded continuation lines.
    if (!is_token(name)) {
        return false;
    }
    const auto value = trim(line.substr(colon + 1));
    // Tabs may appear inside a value; other control bytes and DEL may not.
    for (char c : value) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
            return false;
        }
    }
    if (equals_ignoring_case(name, "content-length")) {
        std::uint64_t length = 0;
        // The whole value must be decimal digits. "12a", "-1" and "+1" fail, and so does a number
        // above the largest 64-bit value, which from_chars reports as out of range.
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), length);
        if (error != std::errc() || end != value.data() + value.size() || value.empty()) {
            return false;
        }
        // Two different lengths leave the body's end unknown.
        if (request.content_length && *request.content_length != length) {
            return false;
        }
        // The same length given twice is kept, e.g. two "Content-Length: 5" lines give 5.
        request.content_length = length;
    } else if (equals_ignoring_case(name, "transfer-encoding")) {
        // Only the presence of the header is recorded; its value is not read.
        request.chunked_or_other_coding = true;
    } else if (equals_ignoring_case(name, "connection")) {
        read_connection_options(value, request);
    } else if (equals_ignoring_case(name, "if-modified-since")) {
        // A later If-Modified-Since line replaces the earlier view. Header names match ignoring
        // case.
        request.if_modified_since = value;
    }
    return true;
}

}  // namespace

parse_result_t parse_request(std::string_view data, request_t& request) {
    // The reset means no field survives from an earlier call on the same object.
    request = request_t{};
    std::size_t position = 0;
    // Blank lines before a request line are tolerated.
    while (position < data.size() && (data[position] == '\r' || data[position] == '\n')) {
        ++position;
    }
    bool first = true;
    while (true) {
        // A head stays incomplete until its closing blank line has arrived with its '\n'.
        const auto end = data.find('\n', position);
        if (end == std::string_view::npos) {
            return parse_result_t::incomplete;
        }
        auto line = data.substr(position, end - position);
        // Lines may end in "\r\n" or in a bare "\n".
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        position = end + 1;
        if (first) {
            if (!parse_request_line(line, request)) {
                return parse_result_t::bad;
            }
            first = false;
            continue;
        }
        // The first empty line after the request line ends the head, e.g. "GET / HTTP/1.1\r\n\r\n"
        // gives head_size 18.
        if (line.empty()) {
            request.head_size = position;
            return parse_result_t::complete;
        }
        if (!parse_header(line, request)) {
            return parse_result_t::bad;
        }
    }
}

}  // namespace tovik::server
