/*
 * Builds the Documents path from the effective user's home directory in the password database, not
 * from the environment, and creates it when absent.
 */
#include "client/browser/documents_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>

namespace tovik::cef {

std::string documents_folder() {
    const passwd* account = getpwuid(geteuid());
    if (account == nullptr || account->pw_dir == nullptr || account->pw_dir[0] == '\0') {
        return {};
    }
    const std::filesystem::path folder = std::filesystem::path(account->pw_dir) / "Documents";
    std::error_code error;
    // Errors are ignored here; the is_directory check alone decides the result.
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error) ? folder.string() : std::string();
}

}  // namespace tovik::cef
