/*
 * Normalizes URLs into origin strings and keeps a deduplicated list of trusted ones. origin_of is
 * the one normalizer: the constructor runs it on each trimmed entry, while trusts compares its
 * argument as given, so callers must pass origins already in origin_of's form.
 */
#include "client/browser/trusted_origins.hpp"

#include <algorithm>
#include <cctype>

#include "foundation/config.hpp"
#include "foundation/text_conversion.hpp"

namespace tovik::browser {
namespace {

constexpr const char* opaque_origin = "null";

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Strips only spaces and tabs; an all-blank text gives an empty one.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The first character must be a letter and the rest letters, digits, '+', '-' or '.'; an empty
// scheme fails.
bool valid_scheme(const std::string& scheme) {
    return !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0])) &&
           std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '+' || c == '-' || c == '.';
           });
}

}  // namespace

std::string origin_of(const std::string& url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) {
        return opaque_origin;
    }
    const std::string scheme = lower(url.substr(0, scheme_end));
    if (!valid_scheme(scheme)) {
        return opaque_origin;
    }
    const auto authority_start = scheme_end + 3;
    // A backslash ends the authority just as '/', '?' and '#' do.
    const auto authority_end = url.find_first_of("/?#\\", authority_start);
    std::string authority = url.substr(authority_start, authority_end == std::string::npos
                                                            ? std::string::npos
                                                            : authority_end - authority_start);
    // "http://trusted@evil/" is evil's page: the user part is no part of the origin.
    const auto user_end = authority.rfind('@');
    if (user_end != std::string::npos) {
        authority.erase(0, user_end + 1);
    }
    authority = lower(authority);
    std::string host = authority;
    std::string port;
    // A colon inside "[::1]" is no port separator.
    const auto bracket = authority.rfind(']');
    const auto colon = authority.rfind(':');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    const bool numeric_port =
        std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
    // A colon still in the host outside brackets, as in "a:b:80" giving host "a:b", makes the
    // origin opaque; host is non-empty here, so front() is defined.
    const bool colon_in_host = host.find(':') != std::string::npos && host.front() != '[';
    if (!numeric_port || colon_in_host || (host.empty() && scheme != "file")) {
        return opaque_origin;
    }
    const bool default_port =
        port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
    return scheme + "://" + host + (default_port ? "" : ":" + port);
}

trusted_origins_t::trusted_origins_t(const std::vector<std::string>& urls) {
    for (const auto& url : urls) {
        const std::string origin = origin_of(trim(url));
        // Opaque entries are dropped, and a repeated origin is kept once, at its first place.
        if (origin != opaque_origin &&
            std::find(origins_.begin(), origins_.end(), origin) == origins_.end()) {
            origins_.push_back(origin);
        }
    }
}

bool trusted_origins_t::trusts(const std::string& origin) const {
    return origin != opaque_origin &&
           std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

bool trusted_origins_t::trusts_all(const std::vector<std::string>& origins) const {
    // An empty list is refused, so a frame with no origins is never trusted.
    return !origins.empty() && std::all_of(origins.begin(), origins.end(),
                                           [this](const auto& origin) { return trusts(origin); });
}

std::vector<std::string> configured_trusted_origins() {
    const std::string setting =
        wide_to_utf8(read_ini_value(L"config/config.ini", L"web", L"trusted_origins", L""));
    std::vector<std::string> entries;
    std::size_t start = 0;
    // The loop also runs with start equal to the size, so the text after the last comma is taken;
    // "a, ,b" gives "a" and "b", and an empty setting gives nothing.
    while (start <= setting.size()) {
        const auto comma = std::min(setting.find(',', start), setting.size());
        const std::string entry = trim(setting.substr(start, comma - start));
        if (!entry.empty()) {
            entries.push_back(entry);
        }
        start = comma + 1;
    }
    return entries;
}

}  // namespace tovik::browser
