#pragma once
// A loopback TCP listener that counts the connections it accepts and closes each at once, so
// that every load from it fails (ERR_EMPTY_RESPONSE).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/loopback_listener.hpp"

namespace e2e {

class counting_listener_t {
public:
    counting_listener_t() {
        const auto listener = testing_support::listen_on_loopback(64);
        listener_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this] {
            for (;;) {
                const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) {
                    return;  // the listener was shut down
                }
                ++accepted_;
                close(client);
            }
        });
    }
    ~counting_listener_t() {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    counting_listener_t(const counting_listener_t&) = delete;
    counting_listener_t& operator=(const counting_listener_t&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int accepted() const { return accepted_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

}  // namespace e2e
