/*
 * Starts programs in two ways. start_process turns the program and argument text into a launch
 * plan (absolute path, its folder, and argv split from the text) and hands it to posix_spawn,
 * which changes to that folder, closes descriptors from 3 up, resets signals and opens a new
 * session. start_process_as_shell_user builds the same plan, finds the active graphical session
 * and gathers its owner's ids, groups and environment. It then forks by hand so that the child can
 * switch identity before execve, and the child reports any failure through a close-on-exec pipe.
 * Both hand a started child to hold, which opens a pidfd and passes the id to the reaper.
 */
#include "foundation/process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

#include "foundation/child_reaper.hpp"
#include "foundation/command_line.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/login_sessions.hpp"
#include "foundation/platform_constants.hpp"
#include "foundation/privileges.hpp"
#include "foundation/process_list.hpp"
#include "foundation/text_conversion.hpp"
#include "foundation/unique_fd.hpp"
#include "foundation/whole_file.hpp"

// The caller's environment, passed unchanged to programs that start_process starts.
extern char** environ;

namespace tovik {
namespace {

// What execve needs, prepared before the child exists.
struct launch_plan_t {
    std::string path;
    std::string directory;
    std::vector<std::string> arguments;
    // Points into the strings of arguments, so arguments must not change once argv is filled.
    std::vector<char*> argv;
};

// Fills plan, and plan is not to be used after false. argv[0] is the program as given, not the
// absolute path. Example: a 4-character program with 10 characters of arguments needs 4 + 10 + 4 =
// 18, which fits either capacity.
bool plan_launch(const std::wstring& program, const std::wstring& arguments, std::size_t capacity,
                 launch_plan_t& plan) {
    // Quote, path, quote, blank, arguments and the terminating NUL must fit.
    if (program.empty() || program.size() + arguments.size() + 4 > capacity) {
        return false;
    }
    std::error_code error;
    // Made absolute here because the child resolves a relative path after changing folder.
    const std::filesystem::path path = std::filesystem::absolute(to_path(program), error);
    // An error or an empty result refuses the start before any process exists.
    if (error || path.empty()) {
        return false;
    }
    plan.path = path.string();
    // For /opt/app/game this is /opt/app, the folder the child starts in.
    plan.directory = path.parent_path().string();
    plan.arguments.push_back(wide_to_utf8(program));
    for (const auto& argument : split_command_line(arguments)) {
        std::string narrow = wide_to_utf8(argument);
        // An empty result for a non-empty argument is taken as a failed conversion, and it refuses
        // the whole start rather than passing a blank argument.
        if (narrow.empty() && !argument.empty()) {
            return false;
        }
        plan.arguments.push_back(std::move(narrow));
    }
    for (auto& argument : plan.arguments) {
        plan.argv.push_back(argument.data());
    }
    // execve and posix_spawn need argv to end with a null pointer.
    plan.argv.push_back(nullptr);
    return true;
}

// The pidfd is opened while the child is still unreaped and keeps its id. When pidfd_open fails,
// fd holds -1, but handle is still non-null, so the start counts as a success.
started_process_t hold(pid_t id) {
    // Safe against id reuse: the child cannot be reaped before the reaper takes it below.
    unique_fd_t fd(static_cast<int>(syscall(SYS_pidfd_open, id, 0)));
    // Nobody waits for the programs we start.
    reap_when_ended(id);
    return {std::make_shared<pidfd_t>(std::move(fd)), id};
}

// The user and environment programs started as the desktop user get.
struct identity_t {
    uid_t uid = 0;
    gid_t gid = 0;
    // Supplementary groups for setgroups, in the order getgrouplist gives them.
    std::vector<gid_t> groups;
    std::vector<std::string> environment;
};

// Reads the effective id (second field) of a "Uid:" or "Gid:" line.
bool effective_id(const std::string& status, std::string_view key, unsigned& id) {
    // Only the first line that starts with key is read. Example: "Uid:\t1000\t0\t0\t0" skips the
    // real id 1000 and stores 0. A line with fewer than two numbers gives false.
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with(key)) {
            std::istringstream fields(line.substr(key.size()));
            unsigned real = 0;
            return static_cast<bool>(fields >> real >> id);
        }
    }
    return false;
}

// The environment of a process, "NAME=value" each; empty when it cannot be read.
std::vector<std::string> environment_of(pid_t id) {
    std::vector<std::string> environment;
    const std::string bytes = read_whole_file("/proc/" + std::to_string(id) + "/environ");
    std::size_t start = 0;
    while (start < bytes.size()) {
        // Entries are NUL-separated, and a last entry without a trailing NUL still runs to the
        // end. Example: "A=1\0B=2\0" gives A=1 and B=2.
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        environment.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return environment;
}

bool has_variable(const std::vector<std::string>& environment, std::string_view name) {
    for (const auto& variable : environment) {
        // The name must be followed by '=': DISPLAY2=x does not count as DISPLAY, and neither does
        // a bare DISPLAY.
        if (variable.size() > name.size() && variable.starts_with(name) &&
            variable[name.size()] == '=') {
            return true;
        }
    }
    return false;
}

// What a login of the user on that session would have.
std::vector<std::string> login_environment(const passwd& user, const login_session_t& session) {
    // Built from the uid: uid 1000 gives XDG_RUNTIME_DIR=/run/user/1000 and
    // DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus.
    const std::string runtime = "/run/user/" + std::to_string(user.pw_uid);
    std::vector<std::string> environment{
        "HOME=" + std::string(user.pw_dir),
        "USER=" + std::string(user.pw_name),
        "LOGNAME=" + std::string(user.pw_name),
        "SHELL=" + std::string(user.pw_shell),
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "XDG_RUNTIME_DIR=" + runtime,
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus",
        "XDG_SESSION_TYPE=" + session.type,
    };
    if (!session.desktop.empty()) {
        environment.push_back("XDG_CURRENT_DESKTOP=" + session.desktop);
    }
    return environment;
}

// The session owner's ids and groups; the environment of the session's first process when
// it runs as the owner (display managers start it as root), else a login environment.
bool identity_of(const login_session_t& session, identity_t& identity) {
    passwd entry{};
    passwd* user = nullptr;
    // getpwuid_r keeps the entry's strings in buffer, so user's fields are valid only while buffer
    // lives. A uid with no entry gives false.
    std::vector<char> buffer(16384);
    if (getpwuid_r(session.uid, &entry, buffer.data(), buffer.size(), &user) != 0 ||
        user == nullptr) {
        return false;
    }
    identity.uid = user->pw_uid;
    identity.gid = user->pw_gid;
    // With more than 64 groups, getgrouplist returns -1 and sets count to the number needed, so
    // the vector grows and the call is repeated. The resize after it trims to the real count in
    // either case.
    int count = 64;
    identity.groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(user->pw_name, user->pw_gid, identity.groups.data(), &count) < 0) {
        identity.groups.resize(static_cast<std::size_t>(count));
        getgrouplist(user->pw_name, user->pw_gid, identity.groups.data(), &count);
    }
    identity.groups.resize(static_cast<std::size_t>(count));
    unsigned leader_uid = 0;
    const std::string status =
        session.leader > 0 ? read_whole_file("/proc/" + std::to_string(session.leader) + "/status")
                           : std::string();
    // A leader id of 0 or less, or an unreadable status, leaves status empty, so effective_id
    // fails. Example: a leader running as uid 0 for a session of uid 1000 is not used either.
    if (effective_id(status, "Uid:", leader_uid) && leader_uid == session.uid) {
        identity.environment = environment_of(session.leader);
    }
    // Also covers a leader whose environment came back empty.
    if (identity.environment.empty()) {
        identity.environment = login_environment(*user, session);
    }
    // The session's DISPLAY is added only when the chosen environment lacks one, so the leader's
    // own DISPLAY wins.
    if (!session.display.empty() && !has_variable(identity.environment, "DISPLAY")) {
        identity.environment.push_back("DISPLAY=" + session.display);
    }
    return true;
}

// Only async-signal-safe calls between fork and exec; a failure is reported through the pipe.
[[noreturn]] void run_child(const launch_plan_t& plan, const identity_t& identity,
                            char* const* envp, bool switch_identity, int report_fd) {
    // The child inherits the parent's signal mask and handlers. They are cleared so the program
    // starts with nothing blocked and every handler at its default. The call fails for SIGKILL and
    // SIGSTOP, and that failure is ignored.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        sigaction(signal_number, &default_action, nullptr);
    }
    // A new session detaches the program from our terminal and process group, as
    // POSIX_SPAWN_SETSID does in start_process.
    setsid();
    // Raw calls: the child has one thread, and the C library's wrappers would try to reach
    // the parent's others.
    const bool ok =
        (!switch_identity ||
         (syscall(SYS_setgroups, identity.groups.size(), identity.groups.data()) == 0 &&
          syscall(SYS_setgid, identity.gid) == 0 && syscall(SYS_setuid, identity.uid) == 0)) &&
        chdir(plan.directory.c_str()) == 0;
    // setgroups and setgid come before setuid because after setuid the child no longer has the
    // privilege for them. chdir runs last, as the new user, so a folder that user cannot enter
    // fails the start.
    if (ok) {
        // Every descriptor except 0 to 2 and report_fd is closed. Example: with report_fd 7, the
        // first range closes 3 to 6 and the second closes 8 upward. report_fd is close-on-exec, so
        // a successful execve closes it.
        if (report_fd > 3) {
            syscall(SYS_close_range, 3u, static_cast<unsigned>(report_fd - 1), 0u);
        }
        syscall(SYS_close_range, static_cast<unsigned>(report_fd + 1), ~0u, 0u);
        execve(plan.path.c_str(), plan.argv.data(), envp);
    }
    // Reached only after a failed step or execve: errno is the pipe's only data, and 127 is the
    // exit status.
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(report_fd, &error, sizeof error);
    _exit(127);
}

started_process_t spawn_as(const launch_plan_t& plan, identity_t identity) {
    // envp points into identity's strings, and identity is a by-value parameter, so they stay
    // alive across the fork until spawn_as returns.
    std::vector<char*> envp;
    for (auto& variable : identity.environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    // The identity is switched only when it differs from ours, so starting as our own user skips
    // setgroups and the child keeps our supplementary groups.
    const bool switch_identity = identity.uid != geteuid() || identity.gid != getegid();
    int report_fds[2];
    // Close-on-exec on both ends means the write end vanishes at a successful exec and neither end
    // leaks into other programs.
    if (pipe2(report_fds, O_CLOEXEC) != 0) {
        return {};
    }
    unique_fd_t report_read(report_fds[0]);
    unique_fd_t report_write(report_fds[1]);
    const pid_t id = fork();
    if (id == 0) {
        // run_child never returns, so only the parent goes on.
        run_child(plan, identity, envp.data(), switch_identity, report_write.get());
    }
    // The parent's copy of the write end must close now, or read would never see end of file.
    report_write.reset();
    if (id < 0) {
        return {};
    }
    int child_error = 0;
    ssize_t got = 0;
    do {
        got = read(report_read.get(), &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    // A positive count means the child wrote errno before _exit, so the child is reaped here and
    // the start is refused. End of file means execve succeeded and closed the pipe.
    if (got > 0) {
        waitpid(id, nullptr, 0);
        return {};
    }
    return hold(id);
}

}  // namespace

started_process_t start_process(const std::wstring& program, const std::wstring& arguments) {
    enable_debug_privilege_on_old_systems();
    launch_plan_t plan;
    if (!plan_launch(program, arguments, start_process_line_capacity, plan)) {
        return {};
    }
    // The folder change and the closing from descriptor 3 happen in the child before exec; both
    // are glibc extensions.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, plan.directory.c_str());
    // Started programs inherit no sockets or files of ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    // Caught signals reset at exec anyway, but ignored ones would stay ignored; defaulting all of
    // them covers both.
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Its own session: a program we start outlives us and our terminal, as on the desktop.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t id = 0;
    const int result =
        posix_spawn(&id, plan.path.c_str(), &actions, &attributes, plan.argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number rather than setting errno, and any non-zero value
    // refuses the start.
    if (result != 0) {
        return {};
    }
    return hold(id);
}

started_process_t start_process_as_shell_user(const std::wstring& program,
                                              const std::wstring& arguments) {
    // Uses logind's own records folder.
    return start_process_as_shell_user(
        program, arguments, std::filesystem::path(std::string(platform::login_records_folder)));
}

started_process_t start_process_as_shell_user(const std::wstring& program,
                                              const std::wstring& arguments,
                                              const std::filesystem::path& login_records) {
    enable_debug_privilege_on_old_systems();
    launch_plan_t plan;
    if (!plan_launch(program, arguments, shell_user_line_capacity, plan)) {
        return {};
    }
    // When no graphical session is active, or its owner has no user entry, the result is empty and
    // nothing is started.
    const auto session = active_graphical_session(login_records);
    identity_t identity;
    if (!session || !identity_of(*session, identity)) {
        return {};
    }
    return spawn_as(plan, std::move(identity));
}

}  // namespace tovik
