#pragma once
// nginx from the system, started by a test or benchmark on a free loopback port with its own
// prefix folder, and ended with this object.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// One line of the access log that nginx_server_t writes.
struct nginx_request_t {
    std::string method;
    std::string path;
    int status = 0;
    std::uint64_t body_bytes = 0;
};

class nginx_server_t {
public:
    // http_directives go into the "http" block; each "LISTEN" in them stands for the address
    // and port chosen. Requests are logged to the folder's access log. Throws when nginx does
    // not answer within a few seconds.
    nginx_server_t(std::filesystem::path folder, const std::string& http_directives);
    ~nginx_server_t();
    nginx_server_t(const nginx_server_t&) = delete;
    nginx_server_t& operator=(const nginx_server_t&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>"
    std::string address() const;
    std::string url(const std::string& path) const;
    // The requests logged so far (nginx writes each as it completes).
    std::vector<nginx_request_t> requests() const;

private:
    std::filesystem::path folder_;
    int port_ = 0;
    pid_t pid_ = 0;
};

// Directives for a server that serves root, at most rate bytes a second per request when rate
// is not 0 (nginx's limit_rate).
std::string origin_directives(const std::filesystem::path& root, std::uint64_t rate = 0);

// The operator guide's caching proxy (docs/update_cache.nginx.conf), filled in: its cache in
// cache_folder, for update_host, in front of the origin at origin_address.
std::string update_cache_directives(const std::filesystem::path& cache_folder,
                                    const std::string& update_host,
                                    const std::string& origin_address);

}  // namespace e2e
