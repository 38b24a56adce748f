/*
 * Checks that an HTTPS request to a server with a self-signed certificate fails with the expected
 * refusal code. child_t runs openssl twice: first to make a key and certificate in a directory
 * named by pid, then as a TLS server on a loopback port. The client is retried while it still
 * cannot connect, because the server needs time to start listening.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.hpp"
#include "net/http_error.hpp"
#include "tests/net_http/scripted_server.hpp"

extern char** environ;

namespace {

// Runs a program we start ourselves and ends it (and only it) when done.
class child_t {
public:
    // posix_spawnp looks up argv[0] on PATH. argv points into arguments, which outlives the spawn
    // call.
    explicit child_t(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            // A failed spawn leaves pid_ at -1, so started() reports false and the destructor
            // signals nothing.
            pid_ = -1;
        }
    }
    ~child_t() {
        // SIGTERM ends a child that is still running, and waitpid then reaps it.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // Waits for the end; the exit status, or -1 when it did not exit on its own.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Clearing pid_ after reaping keeps the destructor from signalling a pid that may since
        // have been reused.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

TEST(certificates, self_signed_server_is_refused) {
    // The pid in the directory name keeps test processes that run at the same time apart.
    const auto dir = std::filesystem::temp_directory_path() / ("tls_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string key = (dir / "key.pem").string();
    const std::string cert = (dir / "cert.pem").string();
    child_t make_cert({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                       "-subj", "/CN=127.0.0.1", "-days", "1"});
    ASSERT_TRUE(make_cert.started()) << "openssl is missing";
    ASSERT_EQ(make_cert.wait(), 0);

    // A scripted server is opened and closed to learn a loopback port that is free, and s_server
    // then binds it.
    int port = 0;
    {
        test::scripted_server_t probe(
            [](const std::string&, int) { return test::scripted_reply_t{}; });
        port = probe.port();
    }
    child_t server({"openssl", "s_server", "-quiet", "-www", "-accept",
                    "127.0.0.1:" + std::to_string(port), "-cert", cert, "-key", key});
    ASSERT_TRUE(server.started());

    // The server takes a moment to listen: until then the error is "cannot connect".
    std::int32_t code = 0;
    // The loop repeats only while the code is 12029, checks every 50 ms, and gives up after 20 s.
    // Any other code, or a success (code 0), ends it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        try {
            http::http_client_t client(L"https://127.0.0.1:" + std::to_wstring(port) + L"/",
                                       http::method_get);
            client.perform({}, {});
            code = 0;
            break;
        } catch (const http::http_error_t& error) {
            code = error.code();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (code == 12029 && std::chrono::steady_clock::now() < until);
    // 12175 is the code this test requires for the refused certificate. A completed request leaves
    // 0 and fails here.
    EXPECT_EQ(code, 12175);
    std::filesystem::remove_all(dir);
}

}  // namespace
