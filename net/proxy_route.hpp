#pragma once
// Which proxy an HTTP request takes: a configured proxy URL, or else the standard http_proxy,
// https_proxy and no_proxy variables. Loopback addresses always go direct.
#include <curl/curl.h>

#include <functional>
#include <string>

namespace http {

// A variable of the environment, empty when it is not set.
using environment_fn_t = std::function<std::string(const char* name)>;

std::string process_environment(const char* name);

struct proxy_route_t {
    std::string http_proxy;   // for http URLs; empty goes direct
    std::string https_proxy;  // for https URLs (a tunnel through the proxy)
    // Hosts that go direct, in the no_proxy form (comma-separated names, addresses, networks,
    // "*" for all); loopback is always among them.
    std::string direct_hosts;
};

// The route for a configured proxy URL (one proxy for both schemes; the variables are then
// ignored), or, when setting is empty, the route the environment's variables describe. Each
// variable is read in lower case first, then in upper case.
proxy_route_t proxy_route(const std::string& setting,
                          const environment_fn_t& environment = process_environment);

// Sets the transfer library's proxy options on handle for a request to url: the library then
// also decides for every redirect target whether it goes direct.
CURLcode apply_proxy_route(CURL* handle, const proxy_route_t& route, const std::string& url);

}  // namespace http
