// Stands in for the client shell in the updater's tests: appends its process id and arguments
// as one line to "<program>.started", and keeps running (for at most a minute) while
// "<program>.stay" exists, so that it can be found, replaced and ended like a running client.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const std::string program = argv[0];
    std::string line = std::to_string(getpid());
    for (int at = 1; at < argc; ++at) {
        line += ' ';
        line += argv[at];
    }
    line += '\n';
    int fd = open((program + ".started").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        return 1;
    }
    close(fd);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::filesystem::exists(program + ".stay") && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
