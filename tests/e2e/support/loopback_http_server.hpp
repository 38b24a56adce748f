#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for end-to-end tests: fixed answers by path, one
// connection at a time, each closed after its answer.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

struct http_answer_t {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::string body;
    // More header lines, each ending in "\r\n".
    std::string extra_headers;
};

class loopback_http_server_t {
public:
    loopback_http_server_t();
    ~loopback_http_server_t();
    loopback_http_server_t(const loopback_http_server_t&) = delete;
    loopback_http_server_t& operator=(const loopback_http_server_t&) = delete;

    void set(const std::string& path, http_answer_t answer);
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" + path.
    std::string url(const std::string& path) const;
    // The same server under another host name: another site for the browser.
    std::string other_site_url(const std::string& path) const;
    int hits(const std::string& path) const;
    // The paths asked for that start with the prefix, in the order they came, each after the
    // milliseconds since the server started: "+1520 /seen/main/painted".
    std::vector<std::string> history(const std::string& prefix) const;

private:
    void serve();
    void answer(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::map<std::string, http_answer_t> answers_;
    std::map<std::string, int> hits_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::vector<std::pair<std::chrono::steady_clock::duration, std::string>> history_;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

// A loopback port where nothing listens.
int closed_loopback_port();

}  // namespace e2e
