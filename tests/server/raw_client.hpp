#pragma once
// A plain TCP client for server tests: sends raw bytes and reads raw answers, so every byte
// the server writes (or does not write) can be checked.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace test {

struct response_t {
    int status = 0;
    std::map<std::string, std::string> headers;  // names as sent
    std::string body;

    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

class raw_client_t {
public:
    explicit raw_client_t(int port, const char* address = "127.0.0.1", bool connect_now = true)
        : port_(port), address_(address) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect_now) {
            connect();
        }
    }
    void connect() {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<std::uint16_t>(port_));
        ::inet_pton(AF_INET, address_, &peer.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot connect");
        }
    }
    // A client whose connection comes from the loopback address source, connected at once.
    static std::unique_ptr<raw_client_t> from(const char* source, int port) {
        auto client = std::make_unique<raw_client_t>(port, "127.0.0.1", false);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        if (::bind(client->fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            throw std::runtime_error("cannot bind");
        }
        client->connect();
        return client;
    }
    ~raw_client_t() { ::close(fd_); }
    raw_client_t(const raw_client_t&) = delete;
    raw_client_t& operator=(const raw_client_t&) = delete;

    // False when the server refused more bytes (it closed the connection).
    bool send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads what arrives until the server closes or the deadline passes; true when closed.
    bool read_until_closed(std::string& received,
                           std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            if (!fill(until)) {
                received += pending_;
                pending_.clear();
                return std::chrono::steady_clock::now() < until;
            }
            received += pending_;
            pending_.clear();
        }
        return false;
    }

    // True when the server has closed the connection already; does not wait.
    bool closed_now() {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, 0) <= 0) {
            return false;
        }
        char byte;
        return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }

    // Whatever arrives first; false when nothing does.
    bool read_some(std::string& received) {
        if (!fill(std::chrono::steady_clock::now() + std::chrono::seconds(20))) {
            return false;
        }
        received += pending_;
        pending_.clear();
        return true;
    }

    // One answer; a HEAD or 304 answer has no body whatever its Content-Length says.
    std::optional<response_t> read_response(bool has_body = true) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::size_t end;
        while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill(until)) {
                return std::nullopt;
            }
        }
        response_t response;
        const std::string head = pending_.substr(0, end);
        pending_.erase(0, end + 4);
        response.status = std::stoi(head.substr(9, 3));
        std::size_t line = head.find("\r\n");
        while (line != std::string::npos) {
            const std::size_t next = head.find("\r\n", line + 2);
            const std::string field = head.substr(
                line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
            const auto colon = field.find(':');
            response.headers[field.substr(0, colon)] = field.substr(colon + 2);
            line = next;
        }
        const auto length = response.headers.find("Content-Length");
        const std::size_t size =
            has_body && response.status != 304 && length != response.headers.end()
                ? std::stoul(length->second)
                : 0;
        while (pending_.size() < size) {
            if (!fill(until)) {
                return std::nullopt;
            }
        }
        response.body = pending_.substr(0, size);
        pending_.erase(0, size);
        return response;
    }

    // Sends one request and reads its answer.
    std::optional<response_t> exchange(const std::string& request, bool has_body = true) {
        if (!send(request)) {
            return std::nullopt;
        }
        return read_response(has_body);
    }

private:
    // Appends what arrives next to pending_; false on close, error or deadline.
    bool fill(std::chrono::steady_clock::time_point until) {
        char buffer[65536];
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return false;
            }
            pending_.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
    }

    int port_;
    const char* address_;
    int fd_ = -1;
    std::string pending_;
};

}  // namespace test
