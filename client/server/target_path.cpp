/*
 * Checks a target in two rounds: both the raw path and its percent-decoded form must be free of
 * "..". The decoded path is then rebuilt segment by segment into relative, with empty and "."
 * segments dropped. A path that decodes to nothing, such as "/" or "/./", gives not_found rather
 * than bad_request, as does a private path. The decoded text lives in a thread_local string, so
 * each thread reuses its storage.
 */
#include "client/server/target_path.hpp"

#include "client/server/ascii_case.hpp"

namespace tovik::server {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Any NUL, plain or written as "%00", fails, since a C string would end there. A '%' needs two hex
// digits after it.
bool percent_decode(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            return false;
        }
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // A '%' too close to the end fails, e.g. a trailing "%4".
        if (i + 2 >= text.size()) {
            return false;
        }
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) {
            return false;
        }
        // For example, "%2F" decodes to '/', which then splits segments like a plain slash.
        const char decoded = static_cast<char>(high * 16 + low);
        if (decoded == '\0') {
            return false;
        }
        out.push_back(decoded);
        i += 2;
    }
    return true;
}

// The path part of an origin-form or absolute-form target.
std::string_view path_of(std::string_view target) {
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (target.size() > scheme.size() &&
            equals_ignoring_case(target.substr(0, scheme.size()), scheme)) {
            const auto slash = target.find('/', scheme.size());
            target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
            break;
        }
    }
    // Query and fragment are cut at the first '?' or '#'.
    return target.substr(0, target.find_first_of("?#"));
}

}  // namespace

target_status_t resolve_target(std::string_view target, std::string& relative) {
    relative.clear();
    const auto path = path_of(target);
    // Any "..", even inside a name such as "a..b", is refused outright.
    if (path.empty() || path.front() != '/' || path.find("..") != std::string_view::npos) {
        return target_status_t::bad_request;
    }
    thread_local std::string decoded;
    // Encoded dots ("%2e%2e") climb as well as plain ones.
    if (!percent_decode(path, decoded) || decoded.find("..") != std::string::npos) {
        return target_status_t::bad_request;
    }
    std::string_view rest(decoded);
    bool first = true;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // For example, decoded "/a//./b/" gives relative "a/b".
        if (segment.empty() || segment == ".") {
            continue;
        }
        if (!first) {
            relative.push_back('/');
        }
        relative.append(segment);
        first = false;
    }
    return relative.empty() || is_private_path(relative) ? target_status_t::not_found
                                                         : target_status_t::ok;
}

// Matches whole segments only: with "log" private, "log" and "LOG/x" match, while "logs" and
// "catalog" do not.
bool is_private_path(std::string_view relative) {
    for (const auto path : private_paths) {
        if (relative.size() >= path.size() &&
            equals_ignoring_case(relative.substr(0, path.size()), path) &&
            (relative.size() == path.size() || relative[path.size()] == '/')) {
            return true;
        }
    }
    return false;
}

}  // namespace tovik::server
