/*
 * Fetches the updater from the update server and writes it beside the executable, then marks it
 * executable for everyone. An empty body counts as a failed try, and the fetch is retried with a
 * pause between tries. All failures are logged and make run return false.
 */
#include "client/app/updater_download.hpp"

#include <cerrno>
#include <filesystem>
#include <string>

#include "foundation/exe_dir.hpp"
#include "foundation/log_format.hpp"
#include "foundation/platform_constants.hpp"
#include "foundation/update_server.hpp"
#include "foundation/whole_file.hpp"

namespace tovik::app {

bool updater_download_t::run() const {
    if (server.empty()) {
        log_format(log, logger::level_t::error, "download updater: %s",
                   std::string(updates_off_text));
        return false;
    }
    const std::string url = server + std::string(updater_download_path);
    const http::version_getter_t getter(log, app_version, proxy);
    std::string body;
    // The pause comes only between tries, never after the last one. With 12 attempts and 10-second
    // pauses, a server that never answers costs 11 pauses plus twelve gets.
    for (int attempt = 1; attempt <= updater_download_attempts; ++attempt) {
        body = getter.get(url, updater_download_timeout_s);
        if (!body.empty()) {
            break;
        }
        if (attempt < updater_download_attempts) {
            sleep(updater_download_pause);
        }
    }
    if (body.empty()) {
        // An empty file would stand in for the updater and fail every later start.
        log_format(log, logger::level_t::error, "download updater failed after %s attempts",
                   updater_download_attempts);
        return false;
    }
    const auto file = to_path(exe_dir()) / platform::program_file_name(platform::updater_program);
    // Cleared first so that the logged errno comes only from the write.
    errno = 0;
    if (!write_whole_file(file, body)) {
        log_format(log, logger::level_t::error, "write file error[%s]", errno);
        return false;
    }
    // A failure to set permissions is ignored: the file is already written, so run still returns
    // true.
    std::error_code ignored;
    std::filesystem::permissions(
        file,
        std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
            std::filesystem::perms::others_exec,
        ignored);
    return true;
}

}  // namespace tovik::app
