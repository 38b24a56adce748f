// An update of many files from a loopback nginx, timed against curl fetching the same URLs to
// the same disk in the same run. Prints both times and their ratio.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "updater/file_crc.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using seconds_t = std::chrono::duration<double>;

int run(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t start(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

void write_file(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

int free_loopback_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

double median(const std::vector<double>& times) {
    std::vector<double> values = times;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Each side starts with nothing left to write back from the other or from the set-up.
template <class F>
double timed(F&& work) {
    sync();
    auto begin = std::chrono::steady_clock::now();
    work();
    return seconds_t(std::chrono::steady_clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::size_t size = (argc > 2 ? std::atoi(argv[2]) : 1024) * std::size_t{1024};
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 11;
    std::string pattern = (fs::temp_directory_path() / "skivora-update-bench-XXXXXX").string();
    const fs::path work = mkdtemp(pattern.data());
    const int port = free_loopback_port();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    std::mt19937_64 random(20261212);
    std::string manifest = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<filelist>\n";
    std::string curl_config;
    for (int at = 0; at < files; ++at) {
        std::string content(size, '\0');
        for (std::size_t byte = 0; byte + 8 <= content.size(); byte += 8) {
            std::uint64_t value = random();
            std::copy_n(reinterpret_cast<const char*>(&value), 8, content.data() + byte);
        }
        char name[32];
        std::snprintf(name, sizeof name, "f%03d.bin", at);
        write_file(work / "www/files" / name, content);
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08X", tovik::crc32_of(content));
        manifest += std::string("<file name=\"%root%\\data\\") + name + "\" url=\"" + base +
                    "/files/" + name + "\" crc=\"" + crc + "\"/>\n";
        curl_config +=
            "url = \"" + base + "/files/" + name + "\"\noutput = \"data/" + name + "\"\n";
    }
    write_file(work / "www/latest.xml", manifest + "</filelist>\n");
    write_file(work / "www/self.xml", "<filelist/>");
    write_file(work / "curl.cfg", curl_config);
    write_file(work / "nginx.conf",
               "daemon off; master_process off; worker_processes 1;\n"
               "error_log " +
                   (work / "nginx-error.log").string() +
                   ";\n"
                   "pid " +
                   (work / "nginx.pid").string() +
                   ";\n"
                   "events { worker_connections 64; }\n"
                   "http { access_log off; sendfile on; client_body_temp_path " +
                   (work / "tmp").string() + "; server { listen 127.0.0.1:" + std::to_string(port) +
                   "; root " + (work / "www").string() + "; } }\n");
    pid_t nginx =
        start({"/usr/sbin/nginx", "-p", work.string(), "-c", (work / "nginx.conf").string()});
    for (int wait = 0; wait < 250 && !accepts(port); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (nginx == 0 || !accepts(port)) {
        std::fprintf(stderr, "nginx did not start (see %s)\n", (work / "nginx-error.log").c_str());
        return 1;
    }

    std::printf("%d files of %zu KiB from nginx on loopback, %d rounds\n", files, size / 1024,
                rounds);
    std::vector<double> update_times;
    std::vector<double> curl_times;
    std::vector<double> synced_times;
    bool all_ok = true;
    for (int round = 0; round < rounds; ++round) {
        fs::path install = work / ("install-" + std::to_string(round));
        fs::create_directories(install / "config");
        fs::copy_file(UPDATE_PROGRAM, install / "update");
        fs::copy_file(STAND_IN_CLIENT, install / "bench_client");
        write_file(install / "config/update.ini", "[update]\nself_url=" + base + "/self.xml\nurl=" +
                                                      base + "/latest.xml\nexe=bench_client\n");
        int update_code = 0;
        double update_time = timed([&] { update_code = run({(install / "update").string()}); });

        fs::path fetched = work / ("curl-" + std::to_string(round));
        fs::create_directories(fetched);
        int curl_code = 0;
        double curl_time = timed([&] {
            curl_code = run({"/usr/bin/curl", "-sS", "--fail", "--create-dirs", "--output-dir",
                             fetched.string(), "--config", (work / "curl.cfg").string()});
        });

        // The same download made as durable as the updater makes it.
        fs::path synced = work / ("curl-sync-" + std::to_string(round));
        fs::create_directories(synced);
        int synced_code = 0;
        double synced_time = timed([&] {
            synced_code = run({"/usr/bin/curl", "-sS", "--fail", "--create-dirs", "--output-dir",
                               synced.string(), "--config", (work / "curl.cfg").string()});
            synced_code |= run({"/usr/bin/sync", "-f", synced.string()});
        });

        std::size_t updated = 0;
        for (const auto& entry : fs::directory_iterator(install / "data")) {
            updated += fs::file_size(entry.path()) == size ? 1 : 0;
        }
        bool ok = update_code == 0 && curl_code == 0 && synced_code == 0 &&
                  updated == static_cast<std::size_t>(files);
        all_ok &= ok;
        std::printf(
            "round %d: update %.3f s (exit %d, %zu files), curl %.3f s (exit %d), "
            "curl+sync %.3f s (exit %d)\n",
            round + 1, update_time, update_code, updated, curl_time, curl_code, synced_time,
            synced_code);
        update_times.push_back(update_time);
        curl_times.push_back(curl_time);
        synced_times.push_back(synced_time);
        fs::remove_all(install);
        fs::remove_all(fetched);
        fs::remove_all(synced);
    }
    kill(nginx, SIGTERM);
    waitpid(nginx, nullptr, 0);
    fs::remove_all(work);
    auto best = [](const std::vector<double>& values) {
        return *std::min_element(values.begin(), values.end());
    };
    for (const auto& [what, pick] : {std::pair{"best", +best}, std::pair{"median", &median}}) {
        double update = pick(update_times);
        double curl = pick(curl_times);
        double synced = pick(synced_times);
        std::printf(
            "%s: update %.3f s, curl %.3f s, ratio update/curl %.3f; curl+sync %.3f s, "
            "ratio update/(curl+sync) %.3f\n",
            what, update, curl, update / curl, synced, update / synced);
    }
    return all_ok ? 0 : 1;
}
