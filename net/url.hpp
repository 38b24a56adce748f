#pragma once
// A URL cracked into what a request needs: scheme security, host, port and request target.
#include <cstddef>
#include <cstdint>
#include <string>

namespace http {

struct url_t {
    // Host and path each fit a buffer of this many characters, terminator included.
    static constexpr std::size_t buffer_chars = 1024;

    std::wstring url;
    bool secure = false;
    std::uint16_t port = 0;
    std::wstring host;
    // Path with its query string: the request target; empty stands for "/".
    std::wstring path;
};

// Throws http_error_t: 12006 for a scheme other than http or https, 12005 for a malformed URL,
// 122 when the host or the path does not fit its buffer.
url_t crack_url(const std::wstring& url);

}  // namespace http
