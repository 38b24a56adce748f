#include "platform/crash_dump/crash_handler.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/file_version.hpp"
#include "foundation/text_conversion.hpp"
#include "platform/crash_dump/crash_context.hpp"
#include "platform/crash_dump/dump_file_name.hpp"
#include "platform/crash_dump/minidump_writer.hpp"

namespace crash_dump {

namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t fatal_signal_count = std::size(fatal_signals);
constexpr char dump_folder[] = "Dump";
// A helper that has not finished by then is stuck (a thread that cannot be stopped, say); the
// crash must still end the process.
constexpr unsigned helper_patience_seconds = 30;

enum crash_state_t : int { no_crash, dumping, dump_finished };

// Prepared at install time: the handler allocates nothing and formats almost nothing.
struct prepared_t {
    int executable_folder = -1;
    char name_prefix[512] = {};
    std::size_t name_prefix_length = 0;
    // Local time minus UTC when the handler was installed.
    long utc_offset_seconds = 0;
    // The helper waits on this pipe until it may trace the crashed process.
    int helper_go[2] = {-1, -1};
    struct sigaction previous[fatal_signal_count] = {};
};

prepared_t prepared;
crash_context_t crash;
std::atomic<int> state{no_crash};
std::atomic<bool> installed{false};
// A stack overflow leaves no room to run the handler on the thread's own stack.
alignas(16) char alternate_stack[128 * 1024];

void remember_crash(int signal_number, const siginfo_t* info, const void* raw_context) {
    crash.signal_number = signal_number;
    crash.signal_code = info->si_code;
    crash.fault_address = reinterpret_cast<std::uint64_t>(info->si_addr);
    crash.thread_id = static_cast<pid_t>(syscall(SYS_gettid));
    const auto* context = static_cast<const ucontext_t*>(raw_context);
    std::memcpy(&crash.registers, context, sizeof crash.registers);
    crash.has_float_state = context->uc_mcontext.fpregs != nullptr;
    if (crash.has_float_state) {
        std::memcpy(&crash.float_state, context->uc_mcontext.fpregs, sizeof crash.float_state);
    }
}

[[noreturn]] void run_helper(int dump_fd, pid_t crashed) {
    // This copy of the process must never come back into the crash handler, nor hang forever.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigset_t unblocked;
    sigemptyset(&unblocked);
    for (int signal_number : fatal_signals) {
        sigaction(signal_number, &default_action, nullptr);
        sigaddset(&unblocked, signal_number);
    }
    sigaction(SIGALRM, &default_action, nullptr);
    sigaddset(&unblocked, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    alarm(helper_patience_seconds);
    char go = 0;
    while (read(prepared.helper_go[0], &go, 1) < 0 && errno == EINTR) {
    }
    _exit(write_minidump(dump_fd, crashed, crash) ? 0 : 1);
}

// The helper is a copy of this process made by a bare clone: no fork handlers run, and it has
// memory of its own, so nothing it does can disturb the crashed process.
bool write_from_helper(int dump_fd) {
    const pid_t crashed = getpid();
    // No exit signal: the program's own SIGCHLD handling never sees (or reaps) the helper.
    const long helper = syscall(SYS_clone, 0, nullptr, nullptr, nullptr, nullptr);
    if (helper < 0) {
        return false;
    }
    if (helper == 0) {
        run_helper(dump_fd, crashed);
    }
    // Where Yama restricts ptrace to descendants, the helper needs our leave.
    prctl(PR_SET_PTRACER, helper, 0, 0, 0);
    const char go = 1;
    while (write(prepared.helper_go[1], &go, 1) < 0 && errno == EINTR) {
    }
    int status = 0;
    while (waitpid(static_cast<pid_t>(helper), &status, __WALL) < 0 && errno == EINTR) {
    }
    prctl(PR_SET_PTRACER, 0, 0, 0, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Written under a temporary name and renamed when complete: a dump that fails leaves nothing,
// and a second crash in the same second replaces the first one's file.
void write_dump() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char name[sizeof prepared.name_prefix + 32];
    if (!format_dump_name(name, {prepared.name_prefix, prepared.name_prefix_length},
                          now.tv_sec + prepared.utc_offset_seconds)) {
        return;
    }
    char temporary[32];
    if (!format_temporary_name(temporary, getpid())) {
        return;
    }
    const bool created_folder = mkdirat(prepared.executable_folder, dump_folder, 0755) == 0;
    if (!created_folder && errno != EEXIST) {
        return;
    }
    const int folder = openat(prepared.executable_folder, dump_folder,
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    bool written = false;
    if (folder >= 0) {
        const int dump_fd =
            openat(folder, temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (dump_fd >= 0) {
            written = write_from_helper(dump_fd) && fsync(dump_fd) == 0;
            close(dump_fd);
            written = written && renameat(folder, temporary, folder, name) == 0;
            if (!written) {
                unlinkat(folder, temporary, 0);
            }
        }
        close(folder);
    }
    if (!written && created_folder) {
        unlinkat(prepared.executable_folder, dump_folder, AT_REMOVEDIR);
    }
}

void restore_previous_handlers() {
    for (std::size_t i = 0; i < fatal_signal_count; ++i) {
        sigaction(fatal_signals[i], &prepared.previous[i], nullptr);
    }
}

void on_fatal_signal(int signal_number, siginfo_t* info, void* raw_context) {
    int expected = no_crash;
    if (state.compare_exchange_strong(expected, dumping)) {
        remember_crash(signal_number, info, raw_context);
        write_dump();
        state.store(dump_finished);
    } else {
        // Another thread is writing the dump; this one goes down with the process afterwards.
        while (state.load() == dumping) {
            timespec pause{0, 10'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    restore_previous_handlers();
    // A fault happens again when the handler returns, now reaching the previous handler; a
    // signal that was sent (kill, raise, abort) must be sent again. It stays blocked until the
    // handler returns.
    if (info->si_code <= 0) {
        syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), signal_number);
    }
}

long utc_offset_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    return localtime_r(&now, &local) != nullptr ? local.tm_gmtoff : 0;
}

void use_alternate_stack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        stack_t ours{};
        ours.ss_sp = alternate_stack;
        ours.ss_size = sizeof alternate_stack;
        sigaltstack(&ours, nullptr);
    }
}

}  // namespace

bool install_crash_handler(const std::filesystem::path& executable, std::string_view version) {
    if (installed.exchange(true)) {
        return false;
    }
    const std::string program = executable.has_filename() ? executable.stem().string() : "Crash";
    const std::string prefix = program + "[" + std::string(version) + "]-";
    const std::filesystem::path folder = executable.parent_path();
    if (prefix.size() >= sizeof prepared.name_prefix) {
        installed = false;
        return false;
    }
    prepared.executable_folder =
        open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (prepared.executable_folder < 0 || pipe2(prepared.helper_go, O_CLOEXEC) != 0) {
        if (prepared.executable_folder >= 0) {
            close(prepared.executable_folder);
        }
        installed = false;
        return false;
    }
    std::memcpy(prepared.name_prefix, prefix.data(), prefix.size());
    prepared.name_prefix_length = prefix.size();
    prepared.utc_offset_seconds = utc_offset_now();
    use_alternate_stack();

    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal_number : fatal_signals) {
        sigaddset(&action.sa_mask, signal_number);
    }
    for (std::size_t i = 0; i < fatal_signal_count; ++i) {
        sigaction(fatal_signals[i], &action, &prepared.previous[i]);
    }
    return true;
}

bool install_crash_handler_for_running_program() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return false;
    }
    return install_crash_handler(
        executable,
        tovik::wide_to_utf8(tovik::file_version_text(tovik::utf8_to_wide(executable.string()))));
}

}  // namespace crash_dump
