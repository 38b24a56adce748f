// Downloads from an HTTP/2 server on loopback (nghttpd over TLS): the transfers share one
// connection, several at once, instead of opening one connection each.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/text_conversion.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/loopback_listener.hpp"
#include "tests/support/temp_dir.hpp"
#include "updater/downloads.hpp"
#include "updater/file_crc.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Starts argv with its standard output and error in output (or discarded); 0 on failure.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& output = "/dev/null") {
    std::vector<char*> words;
    for (const auto& word : argv) {
        words.push_back(const_cast<char*>(word.c_str()));
    }
    words.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int started = posix_spawnp(&pid, words[0], &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? pid : 0;
}

int exit_code(pid_t pid) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status)
                                                                           : -1;
}

bool accepts(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// nghttpd on loopback with a certificate made for 127.0.0.1, logging every frame.
class Http2Server {
public:
    explicit Http2Server(const testing_support::temp_dir_t& dir) : dir_(dir) {
        key_ = dir_.path() / "key.pem";
        certificate_ = dir_.path() / "certificate.pem";
        int made = exit_code(spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                    "-keyout", key_.string(), "-out", certificate_.string()}));
        if (made != 0) {
            throw std::runtime_error("openssl could not make a certificate");
        }
        fs::create_directories(htdocs());
        // The kernel's free port, handed to the server once the probe socket is closed.
        auto probe = testing_support::listen_on_loopback(1);
        port_ = probe.port;
        ::close(probe.fd);
        pid_ = spawn({"nghttpd", "-v", "--address=127.0.0.1", "--htdocs=" + htdocs().string(),
                      std::to_string(port_), key_.string(), certificate_.string()},
                     log_path());
        if (pid_ == 0 || !testing_support::eventually([&] { return accepts(port_); })) {
            throw std::runtime_error("nghttpd did not start");
        }
    }
    ~Http2Server() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            exit_code(pid_);
        }
    }

    fs::path htdocs() const { return dir_.path() / "htdocs"; }
    const fs::path& certificate() const { return certificate_; }
    std::string url(const std::string& name) const {
        return "https://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }
    std::string log() const {
        std::ifstream in(log_path());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    fs::path log_path() const { return dir_.path() / "nghttpd.log"; }

    const testing_support::temp_dir_t& dir_;
    fs::path key_;
    fs::path certificate_;
    std::uint16_t port_ = 0;
    pid_t pid_ = 0;
};

TEST(Http2Downloads, TransfersShareOneConnectionSeveralAtOnce) {
    testing_support::temp_dir_t dir;
    Http2Server server(dir);
    constexpr int files = 16;
    std::vector<tovik::download_job_t> jobs;
    std::vector<std::uint32_t> crcs;
    for (int at = 0; at < files; ++at) {
        std::string name = "f" + std::to_string(at);
        std::string body(256 * 1024 + at, static_cast<char>('a' + at));
        dir.write("htdocs/" + name, body);
        crcs.push_back(tovik::crc32_of(body));
        jobs.push_back({tovik::utf8_to_wide(server.url(name)), dir.path() / ("got-" + name)});
    }
    tovik::transfer_limits_t limits;
    limits.parallel = 6;
    limits.low_speed_time = std::chrono::seconds(3);  // a stalled stream goes again soon
    limits.trusted_certificates = server.certificate().string();
    std::map<std::size_t, tovik::download_outcome_t> outcomes;
    tovik::download_events_t events;
    events.finished = [&](std::size_t job, const tovik::download_outcome_t& outcome) {
        outcomes[job] = outcome;
        return outcome.ok;
    };
    tovik::download_files_in_parallel(jobs, events, limits);

    ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(files));
    for (int at = 0; at < files; ++at) {
        EXPECT_TRUE(outcomes[at].ok) << at << " " << outcomes[at].error;
        EXPECT_EQ(outcomes[at].crc, crcs[at]) << at;
        EXPECT_EQ(tovik::file_crc32(jobs[at].file), crcs[at]) << at;
    }
    // The frame log: "[id=<connection>] [<time>] recv HEADERS frame <... stream_id=<n>>" for
    // each request, "send DATA frame <... flags=0x01 ... stream_id=<n>>" for each body's end.
    const std::string log = server.log();
    std::set<std::string> connections;
    std::set<std::string> open_streams;
    std::size_t most_open = 0;
    int requests = 0;
    const std::regex frame(
        R"(\[id=(\d+)\].*(recv HEADERS|send DATA) frame <[^>]*flags=0x(\w+)[^>]*stream_id=(\d+)>)");
    for (std::sregex_iterator it(log.begin(), log.end(), frame), end; it != end; ++it) {
        connections.insert((*it)[1]);
        if ((*it)[2] == "recv HEADERS") {
            ++requests;
            open_streams.insert((*it)[4]);
            most_open = std::max(most_open, open_streams.size());
        } else if ((std::stoi((*it)[3], nullptr, 16) & 0x01) != 0) {
            open_streams.erase((*it)[4]);
        }
    }
    // Debian's libcurl (7.88) now and then leaves the last streams of a busy connection
    // unread although their data has come; the low-speed limit then ends them and the next
    // attempt asks again on the same connection. Every file still arrives whole.
    EXPECT_GE(requests, files);
    EXPECT_EQ(connections.size(), 1u);
    EXPECT_GT(most_open, 1u);
    EXPECT_LE(most_open, limits.parallel);
}

}  // namespace
