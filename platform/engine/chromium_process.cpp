#include "platform/engine/chromium_process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>

#include "foundation/log_format.hpp"
#include "foundation/write_all.hpp"

extern char** environ;

namespace engine {
namespace {

// Pipe ends live above the descriptors the child maps them to, so that dup2 always clears
// close-on-exec on the child's copy.
bool make_pipe(int& read_end, int& write_end) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    read_end = fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
    write_end = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    close(fds[0]);
    close(fds[1]);
    return read_end >= 0 && write_end >= 0;
}

// Hands every chunk read to take until the other end closes, then closes fd.
void read_until_closed(int fd, const std::function<void(const char*, std::size_t)>& take) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        take(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
}

void close_fd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// A new folder of the pattern's name (ending in XXXXXX) in parent; empty when none was made.
std::filesystem::path make_folder(const std::filesystem::path& parent, const char* pattern,
                                  const logger::log_fn_t& log) {
    std::string name = (parent / pattern).string();
    if (mkdtemp(name.data()) == nullptr) {
        log_format(log, logger::level_t::error, "engine: no folder in %s: %s", parent.string(),
                   std::strerror(errno));
        return {};
    }
    return name;
}

}  // namespace

std::string program_behind_launcher(const std::string& executable, const std::string& program) {
    if (executable == debian_launcher && access(program.c_str(), X_OK) == 0) {
        return program;
    }
    return executable;
}

std::filesystem::path profile_parent(const std::filesystem::path& memory) {
    // Room for the profile and its bounded cache, with plenty left for Chromium's own
    // shared memory when the folder is /dev/shm.
    constexpr std::uintmax_t room = 1ull << 30;
    std::error_code failed;
    const auto space = std::filesystem::space(memory, failed);
    if (!failed && space.available >= room && access(memory.c_str(), W_OK | X_OK) == 0) {
        return memory;
    }
    return std::filesystem::temp_directory_path();
}

chromium_process_t::~chromium_process_t() {
    stop(std::chrono::milliseconds(0));
}

bool chromium_process_t::start(const std::string& executable,
                               const std::vector<std::string>& switches, logger::log_fn_t log,
                               message_fn_t on_message) {
    log_ = std::move(log);

    profile_ = make_folder(profile_parent(), "skivora-engine-XXXXXX", log_);
    // Downloads may be large: they are staged on disk, not beside a profile in memory.
    downloads_ =
        make_folder(std::filesystem::temp_directory_path(), "skivora-downloads-XXXXXX", log_);
    if (profile_.empty() || downloads_.empty()) {
        remove_folders();
        return false;
    }

    int commands_read = -1, commands_write = -1;  // we write, the browser reads (fd 3)
    int messages_read = -1, messages_write = -1;  // the browser writes (fd 4), we read
    int output_read = -1, output_write = -1;      // the browser's stdout and stderr
    if (!make_pipe(commands_read, commands_write) || !make_pipe(messages_read, messages_write) ||
        !make_pipe(output_read, output_write)) {
        for (int* fd : {&commands_read, &commands_write, &messages_read, &messages_write,
                        &output_read, &output_write}) {
            close_fd(*fd);
        }
        remove_folders();
        return false;
    }

    const std::string program = program_behind_launcher(executable);
    std::vector<std::string> args{program, "--remote-debugging-pipe",
                                  "--user-data-dir=" + profile_.string()};
    args.insert(args.end(), switches.begin(), switches.end());
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output_write, 1);
    posix_spawn_file_actions_adddup2(&actions, output_write, 2);
    posix_spawn_file_actions_adddup2(&actions, commands_read, 3);
    posix_spawn_file_actions_adddup2(&actions, messages_write, 4);
    // Whatever else the process holds (listening sockets, files opened without close-on-exec
    // by any thread) stays ours: the browser gets its pipes and nothing more.
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that stopping it reaches its helper processes too.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned =
        posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close_fd(commands_read);
    close_fd(messages_write);
    close_fd(output_write);
    if (spawned != 0) {
        pid_ = -1;
        log_format(log_, logger::level_t::error, "engine: cannot start %s: %s", program,
                   std::strerror(spawned));
        close_fd(commands_write);
        close_fd(messages_read);
        close_fd(output_read);
        remove_folders();
        return false;
    }
    to_browser_ = commands_write;
    drainer_ = std::thread([this, output_read] { drain_output(output_read); });
    if (!messages_.start(messages_read, std::move(on_message))) {
        log_format(log_, logger::level_t::error, "engine: cannot read the browser's pipe: %s",
                   std::strerror(errno));
        stop(std::chrono::milliseconds(0));
        return false;
    }
    return true;
}

bool chromium_process_t::send(const std::string& message) {
    std::lock_guard lock(write_mutex_);
    if (to_browser_ < 0) {
        return false;
    }
    // A browser that has gone must not take the client with it: SIGPIPE is held back for this
    // thread while writing, and one raised by the write is taken before it is let through.
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    sigset_t pending;
    sigpending(&pending);
    const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
    // The terminating NUL is part of the frame.
    const bool written = tovik::write_all(to_browser_, message.c_str(), message.size() + 1);
    if (!written && errno == EPIPE && !already_pending) {
        const timespec no_wait{0, 0};
        sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

void chromium_process_t::stop(std::chrono::milliseconds grace) {
    if (pid_ > 0) {
        const auto deadline = std::chrono::steady_clock::now() + grace;
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        while (done == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            done = waitpid(pid_, &status, WNOHANG);
        }
        // Helpers (renderers, zygote) may outlive the browser process; the group ends them.
        kill(-pid_, SIGKILL);
        if (done == 0) {
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    {
        std::lock_guard lock(write_mutex_);
        close_fd(to_browser_);
    }
    messages_.join();
    if (drainer_.joinable()) {
        drainer_.join();
    }
    remove_folders();
}

void chromium_process_t::remove_folders() {
    for (std::filesystem::path* folder : {&profile_, &downloads_}) {
        if (!folder->empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
            folder->clear();
        }
    }
}

void chromium_process_t::drain_output(int fd) {
    std::string line;
    read_until_closed(fd, [&](const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') {
                log_format(log_, logger::level_t::trace, "chromium: %s", line);
                line.clear();
            } else if (line.size() < 4096) {
                line += data[i];
            }
        }
    });
}

}  // namespace engine
