/*
 * Runs the system nginx as a child process on a free loopback port, using a config it generates in
 * a folder of its own. The constructor puts the chosen address in place of each LISTEN in the
 * caller's directives and writes nginx.conf with its logs, pid file and temp paths inside the
 * folder. It then spawns nginx in the foreground and retries TCP connects until nginx accepts.
 * requests parses the access log, which uses a four-field format that this config defines. The
 * destructor sends SIGTERM and reaps the child. The free functions build directive text for an
 * origin server and for the caching proxy.
 */
#include "tests/e2e/support/nginx_server.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/loopback_listener.hpp"

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The search resumes after the inserted text, so a replacement that contains word is not replaced
// again. For example, "LISTEN" replaced by "LISTEN2" yields one substitution.
void replace_all(std::string& text, const std::string& word, const std::string& by) {
    for (std::size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, at + by.size())) {
        text.replace(at, word.size(), by);
    }
}

// The port is free once the listener closes. Another process could still take it before nginx
// binds.
int free_port() {
    const auto listener = testing_support::listen_on_loopback(1);
    close(listener.fd);
    return listener.port;
}

// connect only succeeds once something listens on the port, which is how readiness is detected.
bool answers(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace

nginx_server_t::nginx_server_t(fs::path folder, const std::string& http_directives)
    : folder_(std::move(folder)), port_(free_port()) {
    fs::create_directories(folder_ / "temp");
    std::string directives = http_directives;
    replace_all(directives, "LISTEN", address());
    const std::string temp = (folder_ / "temp").string();
    // daemon off and master_process off keep nginx in the foreground as a single process, so pid_
    // is the process that serves, takes SIGTERM and is reaped.
    std::ofstream(folder_ / "nginx.conf")
        << "daemon off; master_process off; worker_processes 1;\n"
        << "error_log " << (folder_ / "error.log").string() << ";\n"
        << "pid " << (folder_ / "nginx.pid").string() << ";\n"
        << "events { worker_connections 512; }\n"
        << "http {\n"
        << "  log_format requests '$request_method $uri $status $body_bytes_sent';\n"
        << "  access_log " << (folder_ / "access.log").string() << " requests;\n"
        << "  client_body_temp_path " << temp << "; proxy_temp_path " << temp << ";\n"
        << "  fastcgi_temp_path " << temp << "; uwsgi_temp_path " << temp << ";\n"
        << "  scgi_temp_path " << temp << ";\n"
        << "  sendfile on;\n"
        << directives << "\n}\n";
    // -p sets nginx's prefix to the folder and -c names the generated config.
    std::vector<std::string> words{"/usr/sbin/nginx", "-p", folder_.string(), "-c",
                                   (folder_ / "nginx.conf").string()};
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // posix_spawn does no PATH search, so the absolute path is used. pid_ is reset to 0 so the
    // destructor has nothing to kill.
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = 0;
        throw std::runtime_error("nginx cannot be started");
    }
    // Up to 250 tries 20 ms apart, about five seconds in all.
    for (int wait = 0; wait < 250 && !answers(port_); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!answers(port_)) {
        throw std::runtime_error("nginx did not start: " + read_text(folder_ / "error.log"));
    }
}

nginx_server_t::~nginx_server_t() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string nginx_server_t::address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string nginx_server_t::url(const std::string& path) const {
    return "http://" + address() + path;
}

// Lines that do not parse as all four fields are skipped.
std::vector<nginx_request_t> nginx_server_t::requests() const {
    std::vector<nginx_request_t> requests;
    std::istringstream lines(read_text(folder_ / "access.log"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        nginx_request_t request;
        if (words >> request.method >> request.path >> request.status >> request.body_bytes) {
            requests.push_back(request);
        }
    }
    return requests;
}

// origin_directives("/srv", 1000) gives "server { listen LISTEN; root /srv; limit_rate 1000; }". A
// rate of 0 leaves out limit_rate.
std::string origin_directives(const fs::path& root, std::uint64_t rate) {
    return "server { listen LISTEN; root " + root.string() + ";" +
           (rate > 0 ? " limit_rate " + std::to_string(rate) + ";" : std::string()) + " }";
}

std::string update_cache_directives(const fs::path& cache_folder, const std::string& update_host,
                                    const std::string& origin_address) {
    // UPDATE_CACHE_CONFIG is a string literal joined into the message. A missing or empty file
    // reads as empty text and throws.
    std::string text = read_text(UPDATE_CACHE_CONFIG);
    if (text.empty()) {
        throw std::runtime_error("cannot read " UPDATE_CACHE_CONFIG);
    }
    // Only the directives: the comment lines name the same words.
    std::string directives;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A line counts as a comment when its first non-space character is '#'. Blank lines are
        // kept.
        if (line.find_first_not_of(' ') != std::string::npos &&
            line[line.find_first_not_of(' ')] == '#') {
            continue;
        }
        directives += line + "\n";
    }
    replace_all(directives, "CACHE_FOLDER", cache_folder.string());
    replace_all(directives, "UPDATE_HOST", update_host);
    replace_all(directives, "ORIGIN", origin_address);
    return directives;
}

}  // namespace e2e
