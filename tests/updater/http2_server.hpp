/*
 * Runs nghttpd as a child process for HTTP/2 download tests. The constructor has openssl write a
 * one-day self-signed key and certificate into the temp dir and takes a free port from a probe
 * listener. It then starts nghttpd with its output going to a log file and waits until the port
 * accepts connections, throwing if any step fails. The destructor sends SIGTERM and reaps the
 * child. spawn_logged, exit_code_of and accepts_on_loopback are the process and socket helpers
 * these steps share.
 */
#pragma once
// nghttpd, the HTTP/2 server of nghttp2, on loopback over TLS with a certificate made for
// 127.0.0.1, serving the files below htdocs() and logging every frame it sends or receives.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/eventually.hpp"
#include "tests/support/loopback_listener.hpp"
#include "tests/support/temp_dir.hpp"

// The child gets the test's own environment through this global, so PATH lookup and settings carry
// over.
extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

// Starts argv with its standard output and error in output (or discarded); 0 on failure.
inline pid_t spawn_logged(const std::vector<std::string>& argv,
                          const fs::path& output = "/dev/null") {
    std::vector<char*> words;
    for (const auto& word : argv) {
        // posix_spawnp takes char* words but does not modify them; the strings in argv outlive the
        // call.
        words.push_back(const_cast<char*>(word.c_str()));
    }
    words.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is opened on the file first, and the dup2 below then points standard error
    // at the same open file. The order matters: reversed, the dup2 would copy the parent's
    // descriptor 1.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // The p variant looks words[0] up in PATH, so openssl and nghttpd need not be given full
    // paths.
    int started = posix_spawnp(&pid, words[0], &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? pid : 0;
}

inline int exit_code_of(pid_t pid) {
    int status = 0;
    // Blocks until the child ends. Gives -1 for a pid of 0, a failed wait or an abnormal end such
    // as a signal, which is how a killed server ends in the destructor.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status)
                                                                           : -1;
}

inline bool accepts_on_loopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A single attempt that succeeds once something listens on the port; the socket is closed
    // either way.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// nghttpd on loopback with a certificate made for 127.0.0.1, logging every frame.
class http2_server_t {
public:
    // dir_ is a reference, so the temp_dir_t must outlive this server.
    explicit http2_server_t(const temp_dir_t& dir) : dir_(dir) {
        key_ = dir_.path() / "key.pem";
        certificate_ = dir_.path() / "certificate.pem";
        // The subjectAltName IP entry lets a client that trusts this certificate accept it for
        // 127.0.0.1.
        int made = exit_code_of(
            spawn_logged({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                          "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                          key_.string(), "-out", certificate_.string()}));
        if (made != 0) {
            throw std::runtime_error("openssl could not make a certificate");
        }
        fs::create_directories(htdocs());
        // The kernel's free port, handed to the server once the probe socket is closed.
        auto probe = listen_on_loopback(1);
        port_ = probe.port;
        ::close(probe.fd);
        pid_ =
            spawn_logged({"nghttpd", "-v", "--address=127.0.0.1", "--htdocs=" + htdocs().string(),
                          std::to_string(port_), key_.string(), certificate_.string()},
                         log_path());
        // pid_ is 0 when the spawn failed; otherwise connection attempts repeat through eventually
        // until the server listens.
        if (pid_ == 0 || !eventually([&] { return accepts_on_loopback(port_); })) {
            throw std::runtime_error("nghttpd did not start");
        }
    }
    ~http2_server_t() {
        if (pid_ > 0) {
            // Waiting for the child after the signal keeps it from lingering as a zombie.
            kill(pid_, SIGTERM);
            exit_code_of(pid_);
        }
    }

    fs::path htdocs() const { return dir_.path() / "htdocs"; }
    const fs::path& certificate() const { return certificate_; }
    std::string url(const std::string& name) const {
        return "https://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }
    // Rereads the whole log on each call, so it shows every frame nghttpd has written so far.
    std::string log() const {
        std::ifstream in(log_path());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    fs::path log_path() const { return dir_.path() / "nghttpd.log"; }

    const temp_dir_t& dir_;
    fs::path key_;
    fs::path certificate_;
    std::uint16_t port_ = 0;
    pid_t pid_ = 0;
};

}  // namespace testing_support
