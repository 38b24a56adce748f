// A failed load is reported once: Chromium does not reload its error page by itself, and a
// navigation asked for while one to the same URL is under way is no less a load of its own.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/net_error.hpp"
#include "tests/e2e/engine/engine_fixture.hpp"
#include "tests/support/loopback_listener.hpp"

namespace {

using engine_e2e::devtools_engine_test;

// Accepts connections on loopback and closes each once a request arrived on it, counting the
// requests; connections the browser opens ahead of need and never uses are no request.
class closing_listener_t {
public:
    closing_listener_t() {
        const auto listener = testing_support::listen_on_loopback(16);
        fd_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this] {
            for (;;) {
                const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) {
                    return;
                }
                std::lock_guard lock(mutex_);
                clients_.push_back(client);
                readers_.emplace_back([this, client] {
                    char byte = 0;
                    if (recv(client, &byte, 1, 0) == 1) {
                        ++requests_;
                    }
                    shutdown(client, SHUT_RDWR);
                });
            }
        });
    }
    ~closing_listener_t() {
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        for (const int client : clients_) {
            shutdown(client, SHUT_RDWR);
        }
        for (auto& reader : readers_) {
            reader.join();
        }
        for (const int client : clients_) {
            close(client);
        }
        close(fd_);
    }
    int port() const { return port_; }
    int requests() const { return requests_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::thread> readers_;
    std::thread thread_;
};

TEST_F(devtools_engine_test, a_failed_load_is_not_reloaded_by_the_browser) {
    closing_listener_t listener;
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/";
    const auto browser = engine->create_browser(url, 400, 300);
    const auto errors = [&] {
        return std::count_if(recorder->errors.begin(), recorder->errors.end(),
                             [&](const auto& e) { return e.browser == browser; });
    };
    ASSERT_TRUE(recorder->wait([&] { return errors() == 1; }));
    const int requests = listener.requests();
    // Chromium's own reload of an error page comes within seconds; none may come at all.
    EXPECT_FALSE(recorder->wait_for(std::chrono::seconds(4), [&] { return errors() > 1; }));
    EXPECT_EQ(listener.requests(), requests);
    engine->close_browser(browser);
}

TEST_F(devtools_engine_test, a_navigation_to_the_url_of_one_under_way_loads_and_is_reported) {
    closing_listener_t listener;
    const std::string failing = "http://127.0.0.1:" + std::to_string(listener.port()) + "/";
    server->set("/after.html", {200, "text/html", "<title>after</title>"});
    const std::string after = server->url("/after.html");
    const auto browser = open(server->url("/after.html"));
    const auto errors = [&] {
        std::vector<engine::load_error_t> found;
        std::copy_if(recorder->errors.begin(), recorder->errors.end(), std::back_inserter(found),
                     [&](const auto& e) { return e.browser == browser; });
        return found;
    };
    // The second comes while the first is still loading, as a retry does that comes before the
    // failed load's error page is in.
    engine->navigate(browser, failing);
    engine->navigate(browser, failing);
    ASSERT_TRUE(recorder->wait([&] { return errors().size() >= 2; })) << [&] {
        std::lock_guard lock(recorder->mutex);
        return errors().size();
    }();
    // Anything still to be reported of the two comes before a later page's load.
    const std::size_t loads_before = [&] {
        std::lock_guard lock(recorder->mutex);
        return recorder->loads.size();
    }();
    engine->navigate(browser, after);
    ASSERT_TRUE(recorder->wait(
        [&] { return recorder->loads.size() > loads_before && recorder->loaded(browser, after); }));
    std::lock_guard lock(recorder->mutex);
    const auto reported = errors();
    ASSERT_EQ(reported.size(), 2u);
    // The first gave way to the second, which failed on its own.
    EXPECT_EQ(reported[0].error_code, engine::net_error_aborted);
    EXPECT_NE(reported[1].error_code, engine::net_error_aborted);
    for (const auto& error : reported) {
        EXPECT_TRUE(error.main_frame);
        EXPECT_EQ(error.url, failing);
    }
    engine->close_browser(browser);
}

}  // namespace
