/*
 * Fetches a URL with the version appended, through http_client_t and the stored proxy route, and
 * turns any exception into a logged empty result.
 */
#include "net/version_getter.hpp"

#include <exception>

#include "foundation/log_format.hpp"
#include "foundation/text_conversion.hpp"
#include "net/http_client.hpp"

namespace http {

version_getter_t::version_getter_t(logger::log_fn_t log, std::string app_version,
                                   proxy_route_t proxy)
    : log_(std::move(log)), app_version_(std::move(app_version)), proxy_(std::move(proxy)) {}

std::string version_getter_t::versioned_url(const std::string& url) const {
    std::string full = url;
    if (full.empty() || full.back() != '&') {
        full += '?';
    }
    return full + "app_ver=" + app_version_;
}

std::string version_getter_t::get_with_version(const std::string& url, int timeout_seconds) const {
    try {
        http_client_t client(tovik::utf8_to_wide(versioned_url(url)), method_get);
        // set_timeouts takes milliseconds, so 10 seconds passes 10000.
        client.set_timeouts(timeout_seconds * 1000);
        client.set_proxy(proxy_);
        const bytes_t body = client.perform({}, {});
        return std::string(body.begin(), body.end());
    } catch (const std::exception& error) {
        // The log shows the URL as passed, without the version parameter. An empty body from a
        // successful request looks the same to callers.
        log_format(log_, logger::level_t::error, "http get url[%s] error[%s]", url, error.what());
        return {};
    }
}

std::string version_getter_t::get(const std::string& url, int timeout_seconds) const {
    std::string body = get_with_version(url, timeout_seconds);
    log_format(log_, logger::level_t::info, "http get url[%s], ack[%s]", url, body);
    return body;
}

}  // namespace http
