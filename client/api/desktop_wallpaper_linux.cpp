/*
 * Sets the wallpaper by picking the running desktop from a colon-separated list and running that
 * desktop's own settings commands. Every command goes through a tool_runner_t, so set_wallpaper_on
 * can be driven by a fake runner, while set_desktop_wallpaper passes run_tool, which spawns the
 * program and captures what it prints. The image is checked and made absolute once, then handed to
 * one desktop's setter. Xfce needs a first command that lists its properties, and one command is
 * built from each listed image property. GNOME and MATE use gsettings keys, and Plasma uses a
 * single tool.
 */
#include "client/api/desktop_wallpaper.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "foundation/unique_fd.hpp"

extern char** environ;

namespace tovik {
namespace {

// argv points into the caller's strings, which outlive the spawn, and the array ends with the null
// posix_spawnp needs. Only stdout is redirected into the pipe; stderr stays this process's.
tool_result_t run_tool(const std::vector<std::string>& argv) {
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
    // dup2 gives the child a stdout without close-on-exec, so it survives exec while both pipe
    // ends close in the child.
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must close before reading, or read would never see end-of-file and
    // would block after the child exits.
    write_end.reset();
    tool_result_t result;
    char buffer[4096];
    ssize_t got;
    // Read only after a successful spawn, until end-of-file or a read error.
    while (started == 0 && (got = read(read_end.get(), buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    // posix_spawnp returns its error number directly rather than setting errno.
    if (started != 0) {
        result.error = started;
        return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Only a normal exit with status 0 counts as success; a non-zero status or a signal gives EIO.
    result.error = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : EIO;
    return result;
}

// Each tool in turn; the first failure ends the way.
int run_all(const std::vector<std::vector<std::string>>& tools, const tool_runner_t& run) {
    for (const auto& argv : tools) {
        if (const int error = run(argv).error; error != 0) {
            return error;
        }
    }
    return 0;
}

// Every monitor and workspace has its own image property.
int set_xfce_wallpaper(const std::string& image_path, const tool_runner_t& run) {
    const tool_result_t listed = run({"xfconf-query", "-c", "xfce4-desktop", "-l"});
    if (listed.error != 0) {
        return listed.error;
    }
    std::istringstream properties(listed.output);
    std::vector<std::vector<std::string>> tools;
    for (std::string property; std::getline(properties, property);) {
        if (property.ends_with("/last-image")) {
            // 11 is the length of "/last-image", so "a/b/last-image" gives the base "a/b" and the
            // style property "a/b/image-style".
            const std::string base = property.substr(0, property.size() - 11);
            tools.push_back(
                {"xfconf-query", "-c", "xfce4-desktop", "-p", property, "-s", image_path});
            // Style 3 is "stretched" in Xfce's numbering.
            tools.push_back({"xfconf-query", "-c", "xfce4-desktop", "-p", base + "/image-style",
                             "-n", "-t", "int", "-s", "3"});
        }
    }
    // A listing with no image property runs nothing and reports ENOENT.
    return tools.empty() ? ENOENT : run_all(tools, run);
}

int set_gnome_wallpaper(const std::string& image_path, const tool_runner_t& run) {
    const std::string uri = "file://" + image_path;
    const std::string schema = "org.gnome.desktop.background";
    if (const int error = run({"gsettings", "set", schema, "picture-uri", uri}).error; error != 0) {
        return error;
    }
    // Only GNOME 42 and later know the dark style's picture.
    run({"gsettings", "set", schema, "picture-uri-dark", uri});
    // The picture-options command decides the result once picture-uri has succeeded.
    return run({"gsettings", "set", schema, "picture-options", "stretched"}).error;
}

int set_mate_wallpaper(const std::string& image_path, const tool_runner_t& run) {
    const std::string schema = "org.mate.background";
    return run_all({{"gsettings", "set", schema, "picture-filename", image_path},
                    {"gsettings", "set", schema, "picture-options", "stretched"}},
                   run);
}

// Plasma's own tool sets the image on every desktop of every screen.
int set_plasma_wallpaper(const std::string& image_path, const tool_runner_t& run) {
    return run({"plasma-apply-wallpaperimage", image_path}).error;
}

std::string upper(std::string text) {
    // Each char goes through unsigned char, because toupper is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

int set_wallpaper_on(const std::string& desktops, const std::string& image_path,
                     const tool_runner_t& run) {
    std::error_code error;
    // This follows symlinks. An error or a path that is not a regular file gives ENOENT before any
    // tool runs.
    if (!std::filesystem::is_regular_file(image_path, error)) {
        return ENOENT;
    }
    // The setting is read later by the desktop's own processes, so it must not depend on this
    // process's working directory.
    const std::string absolute = std::filesystem::absolute(image_path, error).string();
    std::istringstream names(desktops);
    // Example: "ubuntu:GNOME" upper-cases to "UBUNTU", which is skipped, then "GNOME", which is
    // handled. An empty or unknown list ends in ENOTSUP.
    for (std::string name; std::getline(names, name, ':');) {
        name = upper(name);
        if (name == "GNOME") {
            return set_gnome_wallpaper(absolute, run);
        }
        if (name == "KDE") {
            return set_plasma_wallpaper(absolute, run);
        }
        if (name == "XFCE") {
            return set_xfce_wallpaper(absolute, run);
        }
        if (name == "MATE") {
            return set_mate_wallpaper(absolute, run);
        }
    }
    return ENOTSUP;
}

int set_desktop_wallpaper(const std::string& image_path) {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    // An unset variable is treated as an empty list, giving ENOTSUP.
    return set_wallpaper_on(desktops == nullptr ? "" : desktops, image_path, run_tool);
}

}  // namespace tovik
