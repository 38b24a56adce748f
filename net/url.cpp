/*
 * Splits an http or https URL into its security flag, host, port and request target, and throws
 * http_error_t codes on failure.
 */
#include "net/url.hpp"

#include <cwctype>

#include "net/http_error.hpp"

namespace http {

namespace {

bool equals_ignoring_case(std::wstring_view text, std::wstring_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only text is lowered, so lower must already be in lower case.
        if (std::towlower(static_cast<wint_t>(text[i])) != static_cast<wint_t>(lower[i])) {
            return false;
        }
    }
    return true;
}

[[noreturn]] void fail(std::int32_t code) {
    throw http_error_t::from_system_error(code);
}

std::uint16_t parse_port(std::wstring_view digits) {
    // Five digits bound the value at 99999, so the loop cannot overflow before the range check.
    // "host:" gives empty digits and fails.
    if (digits.empty() || digits.size() > 5) {
        fail(error_code::invalid_url);
    }
    unsigned value = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9') {
            fail(error_code::invalid_url);
        }
        value = value * 10 + static_cast<unsigned>(c - L'0');
    }
    if (value == 0 || value > 65535) {
        fail(error_code::invalid_url);
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

url_t crack_url(const std::wstring& text) {
    url_t url;
    url.url = text;
    const std::wstring_view view(text);
    const auto scheme_end = view.find(L"://");
    if (scheme_end == std::wstring_view::npos) {
        fail(error_code::unrecognized_scheme);
    }
    const auto scheme = view.substr(0, scheme_end);
    if (equals_ignoring_case(scheme, L"https")) {
        url.secure = true;
        // These default ports are overridden later by an explicit port.
        url.port = 443;
    } else if (equals_ignoring_case(scheme, L"http")) {
        url.port = 80;
    } else {
        fail(error_code::unrecognized_scheme);
    }

    auto rest = view.substr(scheme_end + 3);
    const auto authority_end = rest.find_first_of(L"/?#");
    auto authority = rest.substr(0, authority_end);
    const auto target =
        authority_end == std::wstring_view::npos ? std::wstring_view() : rest.substr(authority_end);
    // User name and password are not used; the host follows them.
    if (const auto at = authority.rfind(L'@'); at != std::wstring_view::npos) {
        // Splitting at the last '@' keeps an '@' inside a password out of the host.
        authority = authority.substr(at + 1);
    }
    std::wstring_view host = authority;
    if (!authority.empty() && authority.front() == L'[') {
        const auto close = authority.find(L']');
        if (close == std::wstring_view::npos) {
            fail(error_code::invalid_url);
        }
        host = authority.substr(0, close + 1);
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != L':') {
                fail(error_code::invalid_url);
            }
            url.port = parse_port(after.substr(1));
        }
    } else if (const auto colon = authority.find(L':'); colon != std::wstring_view::npos) {
        // Without brackets the first colon starts the port, so "h:80:1" fails in parse_port.
        host = authority.substr(0, colon);
        url.port = parse_port(authority.substr(colon + 1));
    }
    if (host.empty()) {
        fail(error_code::invalid_url);
    }
    // The terminator takes one character: a 1023-character host fits, and a 1024-character one
    // fails.
    if (host.size() >= url_t::buffer_chars || target.size() >= url_t::buffer_chars) {
        fail(error_code::insufficient_buffer);
    }
    url.host = host;
    url.path = target;
    return url;
}

}  // namespace http
