/*
 * Gives each server test a document root in the temp folder and a local_server_t started on its
 * own thread at a fresh port. The root holds files of several types, a large binary file, and
 * private files outside html/. Log lines and the listening signal arrive through callbacks on the
 * server's thread and are kept under mutex_, which lines() and start() read through. TearDown
 * stops the server, joins its thread and removes the root.
 */
#pragma once
// A running local_server_t over a document root of test files, with its log lines captured.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "client/server/local_server.hpp"
#include "client/server/port_probe.hpp"
#include "tests/support/eventually.hpp"

namespace test {

// A port the system just handed out, closed again for the server to take.
inline int unused_port() {
    // Binding to the zeroed address, which is the wildcard with port 0, makes the kernel pick a
    // port, which getsockname reads back before the socket is closed.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

using testing_support::eventually;

class server_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ =
            std::filesystem::temp_directory_path() / ("local_server_" + std::to_string(::getpid()));
        // The root is named after the process id, so files left by an earlier run with the same id
        // are removed first.
        std::filesystem::remove_all(root_);
        write_file(root_ / "html/index.html", "<html><body>index</body></html>");
        write_file(root_ / "html/app.js", "var a = 1;");
        write_file(root_ / "html/style.css", "body{}");
        write_file(root_ / "html/data.json", "{}");
        write_file(root_ / "html/logo.png", std::string("\x89PNG\r\n\x1a\n", 8));
        write_file(root_ / "html/icon.svg", "<svg/>");
        write_file(root_ / "html/blob.xyz", "xyz");
        write_file(root_ / "html/a b.html", "spaced");
        // The file is 3 MiB plus 17 bytes, 3145745 in all, so its length is not a whole number of
        // KiB; big_ keeps the bytes for tests to compare with what the server sends.
        big_.resize(3 * 1024 * 1024 + 17);
        for (std::size_t i = 0; i < big_.size(); ++i) {
            big_[i] = static_cast<char>((i * 7919) >> 3);
        }
        write_file(root_ / "html/big.bin", big_);
        // These files sit under config, log, Dump and UpdateTemp at the root, which
        // resolve_target's tests expect to be reported as not found.
        for (const char* secret :
             {"config/config.ini", "log/app-20260101.log", "Dump/crash.dmp", "UpdateTemp/update"}) {
            write_file(root_ / secret, "private");
        }
    }

    void TearDown() override {
        // Only a started server has a thread to join; stop() must come first, since join waits
        // until start() returns on that thread.
        if (server_) {
            server_->stop();
            thread_.join();
        }
        std::filesystem::remove_all(root_);
    }

    void start(std::chrono::milliseconds idle = tovik::ui_idle_timeout,
               const char* address = "127.0.0.1") {
        port_ = unused_port();
        tovik::local_server_t::options_t options;
        // Called on the server's thread, hence the lock.
        options.log = [this](logger::level_t level, const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(level, line);
        };
        options.document_root = root_;
        options.idle_timeout = idle;
        options.address = address;
        // Told by the server itself, so what start() set up is seen by the test thread.
        options.on_listening = [this] {
            std::lock_guard lock(mutex_);
            listening_ = true;
        };
        server_ = std::make_unique<tovik::local_server_t>(options);
        thread_ = std::thread([this] { server_->start(std::to_string(port_)); });
        // start() fails the test when the server has not reported listening within eventually's
        // default patience of 20 seconds.
        ASSERT_TRUE(eventually([this] {
            std::lock_guard lock(mutex_);
            return listening_;
        }));
    }

    // Returns a copy taken under the lock, so the test can inspect it while the server goes on
    // logging.
    std::vector<std::pair<logger::level_t, std::string>> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    std::filesystem::path root_;
    std::string big_;
    int port_ = 0;
    std::unique_ptr<tovik::local_server_t> server_;
    std::thread thread_;
    std::mutex mutex_;
    bool listening_ = false;
    std::vector<std::pair<logger::level_t, std::string>> lines_;
};

}  // namespace test
