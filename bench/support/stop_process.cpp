#include "bench/support/stop_process.hpp"

#include <sys/wait.h>

#include <csignal>

#include "tests/e2e/support/client_install.hpp"

namespace bench {

void stop_process(pid_t pid, std::chrono::seconds patience) {
    if (pid <= 0 || waitpid(pid, nullptr, WNOHANG) != 0) {
        return;  // no child of ours, or it has just been awaited
    }
    kill(pid, SIGTERM);
    if (e2e::client_install_t::wait_exit(pid, patience) < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace bench
