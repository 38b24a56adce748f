/*
 * Builds a proxy route from a configured setting or from the environment, and applies it to a curl
 * handle for each request URL. proxy_route computes the route once, and apply_proxy_route reads it
 * for every transfer.
 */
#include "net/proxy_route.hpp"

#include <strings.h>

#include <cctype>
#include <cstdlib>

namespace http {
namespace {

// Never through a proxy: a proxy elsewhere cannot reach this machine's own servers.
constexpr const char* loopback_hosts = "localhost,127.0.0.0/8,::1";

std::string upper(std::string name) {
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

std::string variable(const environment_fn_t& environment, const std::string& name) {
    std::string value = environment(name.c_str());
    // A lower-case variable that is set but empty falls through to the upper-case one, so empty
    // and unset behave alike.
    return value.empty() ? environment(upper(name).c_str()) : value;
}

}  // namespace

std::string process_environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

proxy_route_t proxy_route(const std::string& setting, const environment_fn_t& environment) {
    proxy_route_t route;
    route.direct_hosts = loopback_hosts;
    // A configured proxy also ignores no_proxy, so direct_hosts stays loopback only.
    if (!setting.empty()) {
        route.http_proxy = setting;
        route.https_proxy = setting;
        return route;
    }
    route.http_proxy = variable(environment, "http_proxy");
    route.https_proxy = variable(environment, "https_proxy");
    if (std::string direct = variable(environment, "no_proxy"); !direct.empty()) {
        route.direct_hosts += "," + direct;
    }
    return route;
}

CURLcode apply_proxy_route(CURL* handle, const proxy_route_t& route, const std::string& url) {
    const bool secure = strncasecmp(url.c_str(), "https:", 6) == 0;
    // An empty proxy switches the library's own reading of the environment off as well.
    const std::string& proxy = secure ? route.https_proxy : route.http_proxy;
    CURLcode result = curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
    if (result == CURLE_OK) {
        // The direct list is set only after the proxy option succeeded; the first failing code is
        // returned.
        result = curl_easy_setopt(handle, CURLOPT_NOPROXY, route.direct_hosts.c_str());
    }
    return result;
}

}  // namespace http
