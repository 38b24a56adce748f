/*
 * Reads another process through Linux interfaces into buffers the caller supplies: its memory with
 * process_vm_readv, its /proc files, its thread ids from the raw getdents64 records of
 * /proc/<pid>/task, and each thread's registers through ptrace. proc_path builds every /proc path
 * in a 64-byte stack buffer. A thread for which stop_thread returns true stays seized and stopped
 * until resume_thread detaches it, so each success needs that call.
 */
#include "platform/crash_dump/process_access.hpp"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/unique_fd.hpp"
#include "platform/crash_dump/fixed_text.hpp"
#include "platform/crash_dump/register_context.hpp"

namespace crash_dump {

namespace {

// For pid 1234 and "maps" the text is /proc/1234/maps; the result is what fixed_text_t's ok()
// reports once every part has been added, and both callers give up on false.
bool proc_path(pid_t pid, const char* name, std::span<char> out) {
    return fixed_text_t(out)
        .add("/proc/")
        .add_decimal(static_cast<unsigned long>(pid))
        .add("/")
        .add(name)
        .ok();
}

// The record getdents64 fills in: name runs past its declared byte up to a NUL, and record_length
// is the distance to the next record.
struct linux_dirent64_t {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short record_length;
    unsigned char type;
    char name[1];
};

}  // namespace

bool read_process_memory(pid_t pid, std::uint64_t address, void* out, std::size_t size) {
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    // Only a full copy counts: a range that runs into unmapped memory can come back short, and
    // that is failure.
    return process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

std::size_t read_proc_file(pid_t pid, const char* name, std::span<char> out) {
    char path[64];
    if (!proc_path(pid, name, path)) {
        return 0;
    }
    const tovik::unique_fd_t owned(open(path, O_RDONLY | O_CLOEXEC));
    const int fd = owned.get();
    if (fd < 0) {
        return 0;
    }
    std::size_t total = 0;
    // Reads until out is full or the file ends, retrying interrupted reads; the text is not
    // NUL-terminated, so only the returned count is valid.
    while (total < out.size()) {
        const ssize_t got = read(fd, out.data() + total, out.size() - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    return total;
}

std::size_t list_threads(pid_t pid, std::span<pid_t> out) {
    char path[64];
    if (!proc_path(pid, "task", path)) {
        return 0;
    }
    const tovik::unique_fd_t owned(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int fd = owned.get();
    if (fd < 0) {
        return 0;
    }
    std::size_t count = 0;
    alignas(linux_dirent64_t) char buffer[4096];
    for (;;) {
        const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const linux_dirent64_t*>(buffer + at);
            at += entry->record_length;
            pid_t id = 0;
            const char* c = entry->name;
            // Only all-digit names are taken: "4021" gives 4021, while "." and ".." stop at once
            // with id 0 and are dropped. Ids past out.size() are dropped without ending the
            // listing.
            for (; *c >= '0' && *c <= '9'; ++c) {
                id = id * 10 + (*c - '0');
            }
            if (*c == '\0' && id > 0 && count < out.size()) {
                out[count++] = id;
            }
        }
    }
    return count;
}

bool stop_thread(pid_t thread_id, minidump::context_amd64_t& context) {
    // Seizing sends the thread no signal, so it resumes exactly as it was.
    if (ptrace(PTRACE_SEIZE, thread_id, nullptr, nullptr) != 0) {
        return false;
    }
    int status = 0;
    // __WALL is needed because the tracee is a thread, which waitpid otherwise does not report.
    if (ptrace(PTRACE_INTERRUPT, thread_id, nullptr, nullptr) != 0 ||
        waitpid(thread_id, &status, __WALL) != thread_id || !WIFSTOPPED(status)) {
        // Detaching here keeps a thread that did not stop from staying traced.
        ptrace(PTRACE_DETACH, thread_id, nullptr, nullptr);
        return false;
    }
    user_regs_struct registers{};
    user_fpregs_struct float_registers{};
    if (ptrace(PTRACE_GETREGS, thread_id, nullptr, &registers) != 0 ||
        ptrace(PTRACE_GETFPREGS, thread_id, nullptr, &float_registers) != 0) {
        ptrace(PTRACE_DETACH, thread_id, nullptr, nullptr);
        return false;
    }
    context = context_from_ptrace(registers, float_registers);
    return true;
}

void resume_thread(pid_t thread_id) {
    // Detaching ends the trace and lets the stopped thread run on.
    ptrace(PTRACE_DETACH, thread_id, nullptr, nullptr);
}

}  // namespace crash_dump
