// Crashes on purpose, in the way its argument names, with the crash handler installed:
// "null-write", "abort", "thread-null-write", "divide", "stack-overflow", or "chained" (a null
// write with a handler of the program's own installed first, which announces itself on standard
// error).
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/crash_dump/crash_handler.hpp"

namespace {

volatile int* volatile nowhere = nullptr;
volatile int divisor = 0;

[[gnu::noinline]] void write_through_null_pointer() {
    *nowhere = 42;
}

[[gnu::noinline]] void abort_on_purpose() {
    std::abort();
}

[[gnu::noinline]] int divide_by_zero() {
    return 42 / divisor;
}

// Each call keeps a page of its own stack busy until the stack runs out.
volatile bool keep_going = true;

[[gnu::noinline]] int recurse_without_end(int depth) {
    volatile char page[4096];
    page[depth % sizeof page] = static_cast<char>(depth);
    return (keep_going ? recurse_without_end(depth + 1) : 0) + page[0];
}

[[gnu::noinline]] void crash_on_second_thread() {
    std::thread worker([] { write_through_null_pointer(); });
    worker.join();
}

void announce_previous_handler(int) {
    constexpr char text[] = "previous handler ran\n";
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    signal(SIGSEGV, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "chained") == 0) {
        signal(SIGSEGV, announce_previous_handler);
    }
    if (!crash_dump::install_crash_handler_for_running_program()) {
        return 2;
    }
    if (std::strcmp(mode, "null-write") == 0 || std::strcmp(mode, "chained") == 0) {
        write_through_null_pointer();
    } else if (std::strcmp(mode, "abort") == 0) {
        abort_on_purpose();
    } else if (std::strcmp(mode, "thread-null-write") == 0) {
        crash_on_second_thread();
    } else if (std::strcmp(mode, "stack-overflow") == 0) {
        return recurse_without_end(0);
    } else if (std::strcmp(mode, "divide") == 0) {
        return divide_by_zero();
    }
    return 3;
}
