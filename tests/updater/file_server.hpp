/*
 * Serves in-memory files over plain HTTP/1.1 on a loopback port, with one answer per connection.
 * An acceptor thread polls the listener and starts a thread per accepted socket. That thread reads
 * the request head, then answer picks the file under the mutex, copies it and applies its faults
 * while sending outside the lock. Every blocking step polls in 20 ms slices and gives up once
 * stopping_ is set, which lets the destructor join all threads. A test fills files with put before
 * the transfers run, reads the recorded request heads, and reads the peak number of bodies being
 * sent at once.
 */
#pragma once
// An HTTP server on loopback for download tests: files by path, each with the faults a real
// server shows (answers cut short, no ranges, trickling, stalling, endless or changed bodies).
// A thread per connection, so parallel transfers meet real concurrency.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.hpp"

namespace testing_support {

struct served_file_t {
    std::string body;
    // Sent as ETag on every full or partial answer and compared with If-Range to decide whether a
    // range request gets 206.
    std::string etag = "\"v1\"";
    // When false, Range headers are ignored and no Accept-Ranges header is sent, so every answer
    // is a full 200.
    bool ranges = true;
    // Any other value is answered with that status and an empty body.
    int status = 200;
    // So many answers announce the whole length but carry only half of what they should.
    int cut_answers = 0;
    // A piece of this many bytes every so often instead of the whole body at once.
    std::chrono::milliseconds trickle{0};
    // Only used when trickle is positive; otherwise bodies go out in 64 KiB pieces.
    std::size_t trickle_piece = 1;
    bool stall = false;    // headers, then nothing
    bool endless = false;  // a body without length that never ends
    // After the first answer the file becomes this body, tagged "v2".
    std::string changes_to;
    // Bytes made on the fly instead of body: this many, byte i being generated_byte(i).
    std::uint64_t generated = 0;
};

// A pure function of the position, so a test can recompute any byte of a generated body without
// storing it.
inline char generated_byte(std::uint64_t at) {
    return static_cast<char>((at * 2654435761u) >> 13);
}

class file_server_t {
public:
    // Port and socket come from listen_on_loopback with a backlog of 64. The acceptor starts last,
    // once the fields it reads are set.
    file_server_t() {
        const auto listener = testing_support::listen_on_loopback(64);
        listener_ = listener.fd;
        port_ = listener.port;
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    // Setting stopping_ makes every wait return within one 20 ms poll. The acceptor is joined
    // first because it is the only thread that appends to connections_; after it ends, the vector
    // no longer changes and can be joined safely.
    ~file_server_t() {
        stopping_ = true;
        acceptor_.join();
        for (auto& thread : connections_) {
            thread.join();
        }
        ::close(listener_);
    }

    // Replaces any earlier entry for path; the lock is needed because connection threads read
    // files_ concurrently.
    void put(const std::string& path, served_file_t file) {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(file);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // The request heads that asked for path, in arrival order.
    std::vector<std::string> requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto found = requests_.find(path);
        return found == requests_.end() ? std::vector<std::string>{} : found->second;
    }
    // The most bodies that were being sent at the same time.
    int most_connections_at_once() const { return most_at_once_; }

    // Searching for a CRLF before the name skips the request line and matches only a full header
    // name, case-sensitively. The 4 skips the CRLF and ": ", so "\r\nRange: bytes=10-\r\n" yields
    // "bytes=10-". A missing header yields an empty string.
    static std::string header(const std::string& request, const std::string& name) {
        std::size_t at = request.find("\r\n" + name + ": ");
        if (at == std::string::npos) {
            return {};
        }
        at += name.size() + 4;
        return request.substr(at, request.find("\r\n", at) - at);
    }

private:
    // Waits in 20 ms polls so shutdown is noticed. When waiting to read, error or hangup still
    // returns true, so the following recv sees end of stream; when waiting to write, they return
    // false.
    bool wait(int fd, short events) const {
        pollfd entry{fd, events, 0};
        while (!stopping_) {
            if (::poll(&entry, 1, 20) > 0) {
                return (entry.revents & (POLLERR | POLLHUP)) == 0 || (events & POLLIN) != 0;
            }
        }
        return false;
    }

    bool send_all(int fd, const char* data, std::size_t size) const {
        while (size > 0) {
            if (!wait(fd, POLLOUT)) {
                return false;
            }
            // MSG_NOSIGNAL turns a write to a socket the client already closed into an error
            // return instead of SIGPIPE.
            ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    void accept_loop() {
        // Ends only when stopping_ is set, because wait on the listener returns false only then.
        while (wait(listener_, POLLIN)) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                connections_.emplace_back([this, fd] { serve(fd); });
            }
        }
    }

    void serve(int fd) {
        std::string request;
        char buffer[4096];
        // Reads until the blank line that ends the head; any body bytes that arrive with it are
        // kept but unused.
        while (request.find("\r\n\r\n") == std::string::npos && wait(fd, POLLIN)) {
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
        // A connection closed or stopped before a complete head gets no answer at all.
        if (request.find("\r\n\r\n") != std::string::npos) {
            answer(fd, request);
        }
        ::close(fd);
    }

    void answer(int fd, const std::string& request) {
        // The path lies between the first two spaces of the request line: "GET /a.bin HTTP/1.1"
        // gives "/a.bin".
        std::string path = request.substr(request.find(' ') + 1);
        path = path.substr(0, path.find(' '));
        served_file_t file;
        bool known = false;
        bool cut = false;
        {
            std::lock_guard lock(mutex_);
            // Keeps the head up to the last header's CRLF, leaving out the blank line.
            requests_[path].push_back(request.substr(0, request.find("\r\n\r\n") + 2));
            auto found = files_.find(path);
            if (found != files_.end()) {
                known = true;
                // The answer works from this copy, so body, etag and faults stay fixed for this
                // answer even if put or a later request changes the entry.
                file = found->second;
                cut = found->second.cut_answers > 0;
                found->second.cut_answers -= cut ? 1 : 0;
                // The change is applied only after the copy, so this answer still sends the old
                // body with etag v1 and every later request sees the new one as v2.
                if (!found->second.changes_to.empty()) {
                    found->second.body = std::move(found->second.changes_to);
                    found->second.changes_to.clear();
                    found->second.etag = "\"v2\"";
                }
            }
        }
        if (!known || file.status != 200) {
            int status = known ? file.status : 404;
            std::string head = "HTTP/1.1 " + std::to_string(status) +
                               " Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            send_all(fd, head.data(), head.size());
            return;
        }
        // No Content-Length is sent, so the client cannot know the end. 64 KiB chunks of 'e' go
        // out until a send fails because the client closed or the server is stopping.
        if (file.endless) {
            std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
            std::string chunk(64 * 1024, 'e');
            for (bool open = send_all(fd, head.data(), head.size()); open;) {
                open = send_all(fd, chunk.data(), chunk.size());
            }
            return;
        }
        const std::uint64_t size = file.generated > 0 ? file.generated : file.body.size();
        std::uint64_t first = 0;
        std::string range = header(request, "Range");
        std::string if_range = header(request, "If-Range");
        // A 206 needs ranges on, a Range value starting with "bytes=", and either no If-Range or
        // one equal to the current etag; a stale If-Range falls back to a full 200.
        bool partial = file.ranges && range.rfind("bytes=", 0) == 0 &&
                       (if_range.empty() || if_range == file.etag);
        if (partial) {
            // stoull reads only the first number, so "bytes=100-" starts at 100 and any end
            // position is ignored.
            first = std::stoull(range.substr(6));
        }
        std::string head = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        // For size 1000 and first 100 this gives Content-Length 900 and, below, "Content-Range:
        // bytes 100-999/1000".
        head += "Content-Length: " + std::to_string(size - first) + "\r\nETag: " + file.etag +
                "\r\nConnection: close\r\n";
        if (partial) {
            head += "Content-Range: bytes " + std::to_string(first) + "-" +
                    std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
        }
        if (file.ranges) {
            head += "Accept-Ranges: bytes\r\n";
        }
        head += "\r\n";
        // A stalling file keeps the connection open after the headers, draining whatever the
        // client sends, until the client closes or the server stops.
        if (!send_all(fd, head.data(), head.size()) || file.stall) {
            char ignored[256];
            while (file.stall && wait(fd, POLLIN)) {
                if (::recv(fd, ignored, sizeof ignored, 0) <= 0) {
                    return;
                }
            }
            return;
        }
        // Content-Length was already sent for the whole remainder, so with first 0 and size 1000 a
        // cut answer sends 500 bytes and then closes.
        const std::uint64_t end = cut ? first + (size - first) / 2 : size;
        // A body counts as being sent until its last piece goes: the client cannot start its
        // next transfer before it has that piece.
        int now = ++at_once_;
        int seen = most_at_once_;
        // Raises the peak to now unless another thread has already stored a higher value; a failed
        // exchange refreshes seen and the loop checks again.
        while (now > seen && !most_at_once_.compare_exchange_weak(seen, now)) {
        }
        bool counted = true;
        std::string piece;
        for (std::uint64_t at = first; at < end;) {
            std::uint64_t step = std::min<std::uint64_t>(
                end - at, file.trickle.count() > 0 ? file.trickle_piece : 1 << 16);
            piece.resize(step);
            for (std::uint64_t i = 0; i < step; ++i) {
                // Generated bytes are indexed by absolute position, so a range starting at first
                // continues the same sequence.
                piece[i] = file.generated > 0 ? generated_byte(at + i) : file.body[at + i];
            }
            // The count drops before the last piece is sent, and counted stops the drop after the
            // loop from happening twice.
            if (at + step == end) {
                counted = false;
                --at_once_;
            }
            if (!send_all(fd, piece.data(), piece.size())) {
                break;
            }
            at += step;
            // Pauses between pieces but not after the last one, sleeping in 5 ms steps so a
            // stopping server is not held up.
            if (file.trickle.count() > 0 && at < end) {
                auto until = std::chrono::steady_clock::now() + file.trickle;
                while (!stopping_ && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
        }
        if (counted) {
            --at_once_;
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    // Bodies being sent right now; most_at_once_ keeps its highest value.
    std::atomic<int> at_once_{0};
    std::atomic<int> most_at_once_{0};
    mutable std::mutex mutex_;
    std::map<std::string, served_file_t> files_;
    std::map<std::string, std::vector<std::string>> requests_;
    std::vector<std::thread> connections_;  // touched by the acceptor only, joined at the end
    std::thread acceptor_;
};

}  // namespace testing_support
