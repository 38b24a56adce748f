#include "tests/e2e/support/loopback_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace e2e {
namespace {

// Binding port 0 lets the kernel pick a free port, and getsockname reads the chosen number back
// into port. A failed socket or bind throws.
int bind_loopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot bind a loopback port");
    }
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
}

// Only 200 and 404 get their standard phrase; any other status is sent with the word "Status",
// since clients go by the number.
const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        default:
            return "Status";
    }
}

// The Content-Length of a request's head; 0 without one.
std::size_t content_length(const std::string& request) {
    // The head is lowercased so the header name matches in any case. The searched name starts with
    // "\r\n", so it only matches at the start of a header line and never inside the request line.
    // For "Content-Length: 12", strtoul skips the space and returns 12.
    std::string head = request.substr(0, request.find("\r\n\r\n"));
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string name = "\r\ncontent-length:";
    const auto found = head.find(name);
    return found == std::string::npos ? 0
                                      : static_cast<std::size_t>(std::strtoul(
                                            head.c_str() + found + name.size(), nullptr, 10));
}

}  // namespace

// listen comes before the thread starts, so serve never polls a socket that is not yet listening.
loopback_http_server_t::loopback_http_server_t() {
    listener_ = bind_loopback(port_);
    listen(listener_, 64);
    thread_ = std::thread([this] { serve(); });
}

// Setting stop_ ends serve's loop within one 50 ms poll. serve joins every connection thread
// before this join returns.
loopback_http_server_t::~loopback_http_server_t() {
    stop_ = true;
    thread_.join();
    close(listener_);
}

void loopback_http_server_t::set(const std::string& path, http_answer_t answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
}

std::string loopback_http_server_t::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string loopback_http_server_t::other_site_url(const std::string& path) const {
    return "http://localhost:" + std::to_string(port_) + path;
}

int loopback_http_server_t::hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found = hits_.find(path);
    return found == hits_.end() ? 0 : found->second;
}

std::vector<std::string> loopback_http_server_t::history(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    // rfind(prefix, 0) == 0 is a starts-with test, so an empty prefix selects every path.
    for (const auto& [when, path] : history_) {
        if (path.rfind(prefix, 0) == 0) {
            paths.push_back(
                "+" +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::milliseconds>(when).count()) +
                " " + path);
        }
    }
    return paths;
}

void loopback_http_server_t::serve() {
    while (!stop_) {
        pollfd waiting{listener_, POLLIN, 0};
        // A 50 ms timeout makes the loop check stop_ regularly even when no connection arrives.
        if (poll(&waiting, 1, 50) <= 0) {
            continue;
        }
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // Chromium opens spare connections it may never use; each gets a thread of its own.
        connections_.emplace_back([this, client] { answer(client); });
    }
    for (auto& connection : connections_) {
        connection.join();
    }
}

void loopback_http_server_t::answer(int client) {
    {
        std::string request;
        char buffer[4096];
        // Reads until the blank line that ends the head. Only stop_, a poll error, end of stream
        // or a read error ends it early; an idle connection just keeps waiting.
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd readable{client, POLLIN, 0};
            const int ready = poll(&readable, 1, 50);
            if (stop_ || ready < 0) {
                break;
            }
            if (ready == 0) {
                continue;
            }
            const ssize_t got = read(client, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
        // The body is read too: a socket closed with bytes unread resets the connection, and
        // the browser would see the answer fail.
        const auto head_end = request.find("\r\n\r\n");
        // Without a complete head, body stays 0 and the loop below is skipped. With a head ending
        // at 100 and Content-Length 12, the loop reads until the request holds 116 bytes.
        const std::size_t body = head_end == std::string::npos ? 0 : content_length(request);
        while (head_end != std::string::npos && request.size() < head_end + 4 + body && !stop_) {
            pollfd readable{client, POLLIN, 0};
            const int ready = poll(&readable, 1, 50);
            if (ready < 0) {
                break;
            }
            if (ready == 0) {
                continue;
            }
            const ssize_t got = read(client, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
        // For "GET /a?b=1 HTTP/1.1" the path is "/a?b=1", which the next line cuts to "/a". A
        // request line without two spaces is treated as "/".
        const auto first_space = request.find(' ');
        const auto second_space = request.find(' ', first_space + 1);
        std::string path = first_space == std::string::npos || second_space == std::string::npos
                               ? std::string("/")
                               : request.substr(first_space + 1, second_space - first_space - 1);
        path = path.substr(0, path.find('?'));
        http_answer_t answer{404, "text/plain", "not found"};
        {
            // The path is counted before the lookup, so paths with no stored answer show up in
            // hits and history as well.
            std::lock_guard lock(mutex_);
            ++hits_[path];
            history_.emplace_back(std::chrono::steady_clock::now() - started_, path);
            const auto found = answers_.find(path);
            if (found != answers_.end()) {
                answer = found->second;
            }
        }
        // Every reply carries Content-Length and Connection: close. extra_headers must end each
        // line in "\r\n", because the blank line that ends the head is added right after them.
        const std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                                  reason(answer.status) +
                                  "\r\nContent-Type: " + answer.content_type +
                                  "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                                  "\r\nCache-Control: no-store\r\nConnection: close\r\n" +
                                  answer.extra_headers + "\r\n" + answer.body;
        std::size_t sent = 0;
        // send may write only part of the reply, so the loop continues from the offset.
        // MSG_NOSIGNAL turns a peer that has gone away into an error return instead of SIGPIPE.
        while (sent < reply.size()) {
            const ssize_t wrote =
                send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(wrote);
        }
        close(client);
    }
}

// The kernel chooses the port; once the socket is closed, no process holds it.
int closed_loopback_port() {
    int port = 0;
    const int fd = bind_loopback(port);
    close(fd);  // bound, never listened: connections are refused
    return port;
}

}  // namespace e2e
