#include "client/api/desktop_wallpaper.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <vector>

#include "foundation/unique_fd.hpp"

extern char** environ;

namespace tovik {
namespace {

struct run_result_t {
    int error = 0;  // errno of the start, or EIO when the tool failed
    std::string output;
};

// Runs a tool without a shell, so the image path is never interpreted.
run_result_t run_tool(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    int pipe_fds[2];
    // Close-on-exec: programs other threads start meanwhile must not hold the pipe open.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return {errno, {}};
    }
    const tovik::unique_fd_t read_end(pipe_fds[0]);
    tovik::unique_fd_t write_end(pipe_fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    write_end.reset();
    run_result_t result;
    char buffer[4096];
    ssize_t got;
    while (started == 0 && (got = read(read_end.get(), buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    if (started != 0) {
        result.error = started;
        return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.error = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : EIO;
    return result;
}

int set_xfce_wallpaper(const std::string& image_path) {
    const run_result_t listed = run_tool({"xfconf-query", "-c", "xfce4-desktop", "-l"});
    if (listed.error != 0) {
        return listed.error;
    }
    std::istringstream properties(listed.output);
    std::string property;
    bool any = false;
    while (std::getline(properties, property)) {
        if (property.ends_with("/last-image")) {
            const std::string base = property.substr(0, property.size() - 11);
            // Style 3 is "stretched" in Xfce's numbering.
            if (run_tool({"xfconf-query", "-c", "xfce4-desktop", "-p", property, "-s", image_path})
                        .error != 0 ||
                run_tool({"xfconf-query", "-c", "xfce4-desktop", "-p", base + "/image-style", "-n",
                          "-t", "int", "-s", "3"})
                        .error != 0) {
                return EIO;
            }
            any = true;
        }
    }
    return any ? 0 : ENOENT;
}

int set_gnome_wallpaper(const std::string& image_path) {
    const std::string uri = "file://" + image_path;
    for (const char* key : {"picture-uri", "picture-uri-dark"}) {
        const int error =
            run_tool({"gsettings", "set", "org.gnome.desktop.background", key, uri}).error;
        if (error != 0 && std::string(key) == "picture-uri") {
            return error;
        }
    }
    return run_tool(
               {"gsettings", "set", "org.gnome.desktop.background", "picture-options", "stretched"})
        .error;
}

}  // namespace

int set_desktop_wallpaper(const std::string& image_path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(image_path, error)) {
        return ENOENT;
    }
    const std::string absolute = std::filesystem::absolute(image_path, error).string();
    if (set_xfce_wallpaper(absolute) == 0) {
        return 0;
    }
    return set_gnome_wallpaper(absolute);
}

}  // namespace tovik
