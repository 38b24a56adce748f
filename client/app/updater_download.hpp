#pragma once
// The client's background download of the updater program, for when it cannot be started:
// fetched from the update server with retries and written beside the executable.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/logger.hpp"
#include "foundation/sleep_fn.hpp"
#include "net/version_getter.hpp"

namespace tovik::app {

inline constexpr std::string_view updater_download_path =
    "/update/ostrani/clients/update/update.exe";
inline constexpr int updater_download_attempts = 12;
inline constexpr int updater_download_timeout_s = 60;
inline constexpr std::chrono::milliseconds updater_download_pause = std::chrono::seconds(10);

struct updater_download_t {
    logger::log_fn_t log;
    // The running executable's file version, sent with every request.
    std::string app_version;
    // Pauses between attempts; tests pass one that does not wait.
    tovik::sleep_fn_t sleep;
    // Scheme and host of the update server; empty when none is set, and nothing is fetched.
    std::string server;
    // The proxy the download goes through ([config] proxy, else the environment's).
    http::proxy_route_t proxy;

    // Fetches the updater and replaces the file beside the executable with it. True when the
    // file was written; a download that got nothing leaves any existing file untouched.
    bool run() const;
};

}  // namespace tovik::app
