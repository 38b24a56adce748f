// Runs the page server over a given folder until SIGINT or SIGTERM, for load measurements.
// Usage: page_server_host <document root> <port>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <thread>

#include "client/server/local_server.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <document root> <port>\n", argv[0]);
        return 2;
    }
    // Blocked in every thread, so only the waiting thread below takes the signals.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    tovik::local_server_t::options_t options;
    options.log = [](logger::level_t, const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    };
    options.document_root = argv[1];
    options.address = "127.0.0.1";
    tovik::local_server_t server(options);
    std::thread waiter([&server, &stop_signals] {
        int received = 0;
        sigwait(&stop_signals, &received);
        server.stop();
    });
    server.start(argv[2]);
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return 0;
}
