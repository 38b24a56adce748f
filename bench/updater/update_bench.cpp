// Updates from a loopback nginx (200 files of 1 MiB, one file of 1 GiB; the 200 files also from
// an nginx that waits before each answer, as a netbar's update server is never 0 ms away),
// timed against curl fetching the same URLs from the same server to the same disk in the same run,
// one after the other and in parallel, each alone and followed by sync, in an order that turns each
// round. The machine is shared, so one round says little: each ratio is taken within a round,
// between runs that followed each other, and the median and spread of those ratios are printed,
// with processor time, peak memory and the load of the machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include "updater/transfer_limits.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using seconds_t = std::chrono::duration<double>;

struct ran_t {
    int code = -1;
    long peak_kib = 0;   // peak resident size of the program
    double cpu_s = 0.0;  // processor time, user and system
};

double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

ran_t run(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return {};
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss,
            seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime)};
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

// The value below which the fraction q of the values lie, between neighbours.
double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const std::size_t below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

// "median m (quartiles a-b, range c-d)" of the values.
std::string spread(const std::vector<double>& values, const char* format) {
    auto text = [&](double value) {
        char number[32];
        std::snprintf(number, sizeof number, format, value);
        return std::string(number);
    };
    return "median " + text(quantile(values, 0.5)) + " (quartiles " + text(quantile(values, 0.25)) +
           "-" + text(quantile(values, 0.75)) + ", range " + text(quantile(values, 0.0)) + "-" +
           text(quantile(values, 1.0)) + ")";
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Each side starts with nothing left to write back from the other or from the set-up.
template <class F>
double timed(F&& work) {
    sync();
    auto begin = std::chrono::steady_clock::now();
    work();
    return seconds_t(std::chrono::steady_clock::now() - begin).count();
}

struct side_t {
    const char* name;
    std::vector<double> times;  // one a round, in round order
    std::vector<double> cpu;
    long peak_kib = 0;
};

// Writes size random bytes to file, a block at a time; their CRC-32 as a manifest writes it.
std::string write_random_file(const fs::path& file, std::uint64_t size, std::mt19937_64& random) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    std::string block(std::min<std::uint64_t>(size, 1 << 20), '\0');
    std::uint32_t crc = 0;
    for (std::uint64_t done = 0; done < size; done += block.size()) {
        block.resize(std::min<std::uint64_t>(size - done, 1 << 20));
        for (std::size_t byte = 0; byte + 8 <= block.size(); byte += 8) {
            std::uint64_t value = random();
            std::copy_n(reinterpret_cast<const char*>(&value), 8, block.data() + byte);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        crc = tovik::crc32_update(crc, block.data(), block.size());
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08X", crc);
    return text;
}

// One case: files of size bytes from nginx on loopback, which waits delay before each answer,
// the update against curl fetching the same URLs one after the other and with --parallel (as
// many connections as the update uses), each alone and followed by sync, in the same rounds.
bool bench_case(int files, std::uint64_t size, std::chrono::milliseconds delay, int rounds) {
    if (rounds <= 0) {
        return true;
    }
    std::string pattern = (fs::temp_directory_path() / "skivora-update-bench-XXXXXX").string();
    const fs::path work = mkdtemp(pattern.data());
    const int port = free_loopback_port();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const std::string connections = std::to_string(tovik::transfer_limits_t{}.parallel);

    std::mt19937_64 random(20261212);
    std::string manifest = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<filelist>\n";
    std::string curl_config;
    for (int at = 0; at < files; ++at) {
        char name[32];
        std::snprintf(name, sizeof name, "f%03d.bin", at);
        std::string crc = write_random_file(work / "www/files" / name, size, random);
        manifest += std::string("<file name=\"%root%\\data\\") + name + "\" url=\"" + base +
                    "/files/" + name + "\" crc=\"" + crc + "\"/>\n";
        curl_config +=
            "url = \"" + base + "/files/" + name + "\"\noutput = \"data/" + name + "\"\n";
    }
    write_file(work / "www/latest.xml", manifest + "</filelist>\n");
    write_file(work / "www/self.xml", "<filelist/>");
    write_file(work / "curl.cfg", curl_config);
    // The echo module's sleep holds the request without blocking the worker, then the file is
    // served as without it (ranges, keep-alive).
    char sleep_seconds[32];
    std::snprintf(sleep_seconds, sizeof sleep_seconds, "%.3f",
                  static_cast<double>(delay.count()) / 1000);
    const std::string delayed_files =
        delay.count() > 0 ? std::string("location / { echo_sleep ") + sleep_seconds +
                                "; echo_exec @file; } location @file { } "
                          : "";
    write_file(work / "nginx.conf",
               std::string(delay.count() > 0
                               ? "load_module /usr/lib/nginx/modules/ngx_http_echo_module.so;\n"
                               : "") +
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
                   "; root " + (work / "www").string() + "; " + delayed_files + "} }\n");
    pid_t nginx =
        start({"/usr/sbin/nginx", "-p", work.string(), "-c", (work / "nginx.conf").string()});
    for (int wait = 0; wait < 250 && !accepts(port); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (nginx == 0 || !accepts(port)) {
        std::fprintf(stderr, "nginx did not start (see %s)\n", (work / "nginx-error.log").c_str());
        return false;
    }

    std::printf(
        "\n%d file(s) of %llu KiB from nginx on loopback, %lld ms before each answer, %d rounds, "
        "%s connections, load average %s\n",
        files, static_cast<unsigned long long>(size / 1024), static_cast<long long>(delay.count()),
        rounds, connections.c_str(), load_average().c_str());
    std::vector<side_t> sides{{"update"},
                              {"curl sequential"},
                              {"curl sequential + sync"},
                              {"curl --parallel"},
                              {"curl --parallel + sync"}};
    bool all_ok = true;
    for (int round = 0; round < rounds; ++round) {
        std::string report = "round " + std::to_string(round + 1) + ":";
        // Each round starts with another side, so that none always runs right after the set-up
        // or after the removal of another side's files.
        for (std::size_t step = 0; step < sides.size(); ++step) {
            const std::size_t side = (step + static_cast<std::size_t>(round)) % sides.size();
            fs::path target = work / ("side-" + std::to_string(side));
            fs::create_directories(target / "config");
            ran_t ran;
            double time = 0;
            if (side == 0) {
                fs::copy_file(UPDATE_PROGRAM, target / "update");
                fs::copy_file(STAND_IN_CLIENT, target / "bench_client");
                write_file(target / "config/update.ini", "[update]\nself_url=" + base +
                                                             "/self.xml\nurl=" + base +
                                                             "/latest.xml\nexe=bench_client\n");
                time = timed([&] { ran = run({(target / "update").string()}); });
                // The client it started writes into the folder until it has said so.
                for (int wait = 0; wait < 250 && !fs::exists(target / "bench_client.started");
                     ++wait) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            } else {
                std::vector<std::string> words{
                    "/usr/bin/curl", "-sS",           "--no-progress-meter",
                    "--fail",        "--create-dirs", "--output-dir",
                    target.string(), "--config",      (work / "curl.cfg").string()};
                if (side >= 3) {
                    words.insert(words.end(), {"--parallel", "--parallel-max", connections});
                }
                const bool synced = side == 2 || side == 4;
                time = timed([&] {
                    ran = run(words);
                    if (synced) {
                        ran_t flushed = run({"/usr/bin/sync", "-f", target.string()});
                        ran.code |= flushed.code;
                        ran.cpu_s += flushed.cpu_s;
                    }
                });
            }
            std::size_t complete = 0;
            for (const auto& entry : fs::directory_iterator(target / "data")) {
                complete += fs::file_size(entry.path()) == size ? 1 : 0;
            }
            bool ok = ran.code == 0 && complete == static_cast<std::size_t>(files);
            all_ok &= ok;
            sides[side].times.push_back(time);
            sides[side].cpu.push_back(ran.cpu_s);
            sides[side].peak_kib = std::max(sides[side].peak_kib, ran.peak_kib);
            char line[160];
            std::snprintf(line, sizeof line, " %s %.3f s%s;", sides[side].name, time,
                          ok ? "" : " (FAILED)");
            report += line;
            fs::remove_all(target);
        }
        std::printf("%s\n", report.c_str());
    }
    kill(nginx, SIGTERM);
    waitpid(nginx, nullptr, 0);
    fs::remove_all(work);
    std::printf("load average after the rounds %s\n", load_average().c_str());
    for (const side_t& side : sides) {
        std::printf("  %-24s time %s s, processor %s s, peak memory %.1f MiB\n", side.name,
                    spread(side.times, "%.3f").c_str(), spread(side.cpu, "%.3f").c_str(),
                    static_cast<double>(side.peak_kib) / 1024);
    }
    for (std::size_t peer = 1; peer < sides.size(); ++peer) {
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            ratios.push_back(sides[0].times[round] / sides[peer].times[round]);
        }
        std::printf("  update / %-24s %s\n", sides[peer].name, spread(ratios, "%.3f").c_str());
    }
    return all_ok;
}

}  // namespace

int main(int argc, char** argv) {
    using std::chrono::milliseconds;
    const int small_rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    const int large_rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int delayed_rounds = argc > 3 ? std::atoi(argv[3]) : 15;
    // Time to the first byte of an update server a few hops away.
    const milliseconds server_delay{20};
    bool ok = bench_case(200, std::uint64_t{1} << 20, milliseconds{0}, small_rounds);
    ok &= bench_case(200, std::uint64_t{1} << 20, server_delay, delayed_rounds);
    ok &= bench_case(1, std::uint64_t{1} << 30, milliseconds{0}, large_rounds);
    return ok ? 0 : 1;
}
