#pragma once
// Text fetches of the client shell: every request carries the application version as the
// "app_ver" query parameter, and a failure is logged and answered with an empty text.
#include <string>

#include "foundation/logger.hpp"
#include "net/proxy_route.hpp"

namespace http {

class version_getter_t {
public:
    // The version is the running executable's file version text; requests take the proxy
    // route given, direct by default.
    version_getter_t(logger::log_fn_t log, std::string app_version, proxy_route_t proxy = {});

    // The body of a 200 answer, or empty after logging the failure at level 5.
    std::string get_with_version(const std::string& url, int timeout_seconds) const;
    // get_with_version, with the exchange logged at level 2.
    std::string get(const std::string& url, int timeout_seconds) const;

    // The URL as requested: "?" unless it ends with "&", then "app_ver=" and the version.
    std::string versioned_url(const std::string& url) const;

private:
    logger::log_fn_t log_;
    std::string app_version_;
    proxy_route_t proxy_;
};

}  // namespace http
