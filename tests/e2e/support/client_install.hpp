#pragma once
// A client installation of its own in a fresh folder: the program copied in (or an installation
// the caller unpacks there), started as a process, its exit awaited and its log files read.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace e2e {

class client_install_t {
public:
    explicit client_install_t(const std::filesystem::path& program);

    // The caller puts the installation into dir, the client program at dir/<home>/skivora.
    struct unpacked_t {
        std::filesystem::path home;
    };
    explicit client_install_t(unpacked_t unpacked);

    // The client's folder, where its program, configuration and logs are.
    std::filesystem::path home() const { return dir.path() / home_; }

    pid_t start(const std::vector<std::string>& args);

    // The exit status once the process ended within the time, or -1.
    static int wait_exit(pid_t pid, std::chrono::seconds limit);

    // Today's file of a log channel.
    std::string log(const std::string& channel) const;

    // Waits until the channel's file holds the text (files are flushed every 10 seconds).
    bool wait_for_log(const std::string& channel, const std::string& text,
                      std::chrono::seconds limit = std::chrono::seconds(60)) const;

    testing_support::temp_dir_t dir;
    // The X display the client gets: unset inherits the test's, empty runs it headless.
    std::optional<std::string> display;

private:
    std::filesystem::path home_;
};

// The main page window the running client publishes in shared memory; 0 while there is none.
std::uint32_t published_main_window();

}  // namespace e2e
