#pragma once
// A blocking HTTP/HTTPS client for one URL: GET or POST exchanges that succeed on 200 only,
// and OPTIONS probes that succeed on 204 only. Every failure throws http_error_t.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/proxy_route.hpp"
#include "net/url.hpp"

namespace http {

// Request headers, sent in the map's ascending order.
using headers_t = std::map<std::wstring, std::wstring>;
using bytes_t = std::vector<std::uint8_t>;

inline constexpr const char* user_agent = "A WinHTTP download Program/1.0";

// The method texts, taken by index.
inline constexpr const char* method_texts[] = {"GET", "POST", "OPTIONS", "HEAD"};
inline constexpr std::uint8_t method_get = 0;
inline constexpr std::uint8_t method_post = 1;
inline constexpr std::uint8_t method_options = 2;

class http_client_t {
public:
    // Method 0 selects GET; any other value selects POST.
    http_client_t(const std::wstring& url, std::uint8_t method);
    ~http_client_t();
    http_client_t(const http_client_t&) = delete;
    http_client_t& operator=(const http_client_t&) = delete;

    // Resolve, connect, send and receive time-outs, all the same; 0 waits without limit.
    void set_timeouts(int milliseconds);
    // Exchanges go direct unless a route is set.
    void set_proxy(const proxy_route_t& route);
    // The response body of a 200 answer; any other status throws with its status-line text.
    bytes_t perform(const headers_t& headers, const std::string& body);
    // An OPTIONS exchange that succeeds only on 204; no body is read.
    void probe(const headers_t& headers);

    const url_t& url() const { return url_; }
    std::uint8_t method() const { return method_; }

private:
    struct session_t;

    std::unique_ptr<session_t> session_;
    url_t url_;
    std::uint8_t method_;
};

}  // namespace http
