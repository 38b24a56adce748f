// Updates from a loopback nginx (200 files of 1 MiB, one file of 1 GiB; the 200 files also from
// an nginx that waits before each answer, as a netbar's update server is never 0 ms away),
// timed against curl fetching the same URLs from the same server to the same disk in the same run,
// one after the other and in parallel, each alone and followed by sync, in an order that turns each
// round. The machine is shared, so one round says little: each ratio is taken within a round,
// between runs that followed each other, and the median and spread of those ratios are printed,
// with processor time, peak memory and the load of the machine.
// Two netbar cases follow: 30 machines updating at once through the operator guide's nginx
// cache against 30 curl runs through the same cache (time to all done, bytes the origin sent,
// against one machine's), and a 64 MiB file with a hundredth changed, by patch against the
// whole download, from an origin that sends at most 100 Mbit/s to each request.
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

#include "tests/e2e/support/nginx_server.hpp"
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

constexpr const char* update_host = "update.skivora.test";

// An installation that updates from update_host, through proxy when it is not empty; its
// client is the stand-in.
fs::path netbar_install(const fs::path& folder, const std::string& proxy) {
    fs::create_directories(folder / "config");
    fs::copy_file(UPDATE_PROGRAM, folder / "update");
    fs::copy_file(STAND_IN_CLIENT, folder / "bench_client");
    const std::string server = std::string("http://") + update_host;
    write_file(folder / "config/update.ini", "[update]\nself_url=" + server + "/self.xml\nurl=" +
                                                 server + "/latest.xml\nexe=bench_client\n" +
                                                 (proxy.empty() ? "" : "proxy=" + proxy + "\n"));
    return folder;
}

std::uint64_t body_bytes(const e2e::nginx_server_t& server) {
    std::uint64_t total = 0;
    for (const auto& request : server.requests()) {
        total += request.body_bytes;
    }
    return total;
}

// Runs the programs at once; the time until the last has ended, and whether all ended well.
double run_together(const std::vector<std::vector<std::string>>& programs, bool& ok,
                    long& peak_kib) {
    return timed([&] {
        std::vector<pid_t> pids;
        for (const auto& words : programs) {
            pids.push_back(start(words));
        }
        for (pid_t pid : pids) {
            int status = 0;
            rusage usage{};
            ok &= pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 0;
            peak_kib = std::max(peak_kib, usage.ru_maxrss);
        }
    });
}

// 30 machines through the cache against 30 curl runs fetching the same URLs through a cache
// of their own, each side starting from an empty cache; and one machine alone, whose origin
// bytes are what the fleet's should come near.
bool bench_fleet(int rounds) {
    if (rounds <= 0) {
        return true;
    }
    constexpr int machines = 30;
    constexpr int files = 8;
    std::string pattern = (fs::temp_directory_path() / "skivora-fleet-bench-XXXXXX").string();
    const fs::path work = mkdtemp(pattern.data());
    std::mt19937_64 random(20261214);
    std::string manifest = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<filelist>\n";
    std::string curl_urls;
    const std::string server = std::string("http://") + update_host;
    for (const char* name : {"/self.xml", "/latest.xml"}) {
        curl_urls += "url = \"" + server + name + "\"\noutput = \"data" + name + "\"\n";
    }
    for (int at = 0; at < files; ++at) {
        const std::string name = "f" + std::to_string(at) + ".bin";
        const std::string crc = write_random_file(work / "www/files" / name, 1 << 20, random);
        manifest += "<file name=\"%root%\\data\\" + name + "\" url=\"" + server + "/files/" + name +
                    "\" crc=\"" + crc + "\"/>\n";
        curl_urls +=
            "url = \"" + server + "/files/" + name + "\"\noutput = \"data/" + name + "\"\n";
    }
    write_file(work / "www/latest.xml", manifest + "</filelist>\n");
    write_file(work / "www/self.xml", "<filelist/>\n");
    write_file(work / "curl.cfg", curl_urls);

    std::printf(
        "\n%d machines through an nginx cache, %d files of 1 MiB, %d rounds, load average %s\n",
        machines, files, rounds, load_average().c_str());
    std::vector<side_t> sides{{"update x30"}, {"curl x30"}, {"curl x30 + sync"}};
    std::vector<double> fleet_over_one;
    bool all_ok = true;
    for (int round = 0; round < rounds; ++round) {
        const fs::path folder = work / ("round" + std::to_string(round));
        // One machine alone: what the fleet's origin bytes are measured against.
        std::uint64_t one_machine = 0;
        {
            e2e::nginx_server_t origin(folder / "origin1", e2e::origin_directives(work / "www"));
            e2e::nginx_server_t cache(folder / "cache1",
                                      e2e::update_cache_directives(folder / "cache1/files",
                                                                   update_host, origin.address()));
            bool ok = true;
            long peak = 0;
            run_together({{(netbar_install(folder / "one", cache.url("")) / "update").string()}},
                         ok, peak);
            all_ok &= ok;
            one_machine = body_bytes(origin);
        }
        std::string report = "round " + std::to_string(round + 1) + ":";
        // Each round starts with another side.
        for (int step = 0; step < 3; ++step) {
            const int kind = (step + round) % 3;  // 0 update, 1 curl, 2 curl and sync
            side_t& side = sides[static_cast<std::size_t>(kind)];
            const std::string side_name = "side" + std::to_string(kind);
            e2e::nginx_server_t origin(folder / ("origin-" + side_name),
                                       e2e::origin_directives(work / "www"));
            e2e::nginx_server_t cache(
                folder / ("cache-" + side_name),
                e2e::update_cache_directives(folder / ("cache-" + side_name) / "files", update_host,
                                             origin.address()));
            std::vector<std::vector<std::string>> programs;
            for (int machine = 0; machine < machines; ++machine) {
                const fs::path target = folder / (side_name + "-" + std::to_string(machine));
                const std::string curl = "/usr/bin/curl -sS --fail --create-dirs --proxy " +
                                         cache.url("") + " --output-dir " + target.string() +
                                         " --config " + (work / "curl.cfg").string();
                if (kind == 0) {
                    programs.push_back(
                        {(netbar_install(target, cache.url("")) / "update").string()});
                } else if (kind == 1) {
                    programs.push_back({"/bin/sh", "-c", "exec " + curl});
                } else {
                    // The updater flushes what it staged before it replaces anything.
                    programs.push_back(
                        {"/bin/sh", "-c", curl + " && exec /usr/bin/sync -f " + target.string()});
                }
            }
            bool ok = true;
            const double time = run_together(programs, ok, side.peak_kib);
            all_ok &= ok;
            side.times.push_back(time);
            const std::uint64_t origin_bytes = body_bytes(origin);
            if (kind == 0) {
                fleet_over_one.push_back(
                    static_cast<double>(origin_bytes) /
                    static_cast<double>(std::max<std::uint64_t>(one_machine, 1)));
            }
            char line[200];
            std::snprintf(line, sizeof line, " %s %.3f s, origin %.2f MiB%s;", side.name, time,
                          static_cast<double>(origin_bytes) / (1 << 20), ok ? "" : " (FAILED)");
            report += line;
        }
        std::printf("%s one machine alone: origin %.2f MiB\n", report.c_str(),
                    static_cast<double>(one_machine) / (1 << 20));
        fs::remove_all(folder);
    }
    fs::remove_all(work);
    for (const side_t& side : sides) {
        std::printf("  %-16s time to all done %s s, peak memory of one %.1f MiB\n", side.name,
                    spread(side.times, "%.3f").c_str(), static_cast<double>(side.peak_kib) / 1024);
    }
    for (std::size_t peer = 1; peer < sides.size(); ++peer) {
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            ratios.push_back(sides[0].times[round] / sides[peer].times[round]);
        }
        std::printf("  update x30 / %-16s (time)  %s\n", sides[peer].name,
                    spread(ratios, "%.3f").c_str());
    }
    std::printf("  origin bytes, fleet / one machine      %s (goal: at most 1.05)\n",
                spread(fleet_over_one, "%.3f").c_str());
    return all_ok;
}

// A 64 MiB file with a hundredth of its bytes changed, updated by patch and whole, from an
// origin that sends each request at most 100 Mbit/s.
bool bench_patch(int rounds, bool scattered) {
    if (rounds <= 0) {
        return true;
    }
    constexpr std::uint64_t size = 64 << 20;
    constexpr std::uint64_t link_bytes_per_second = 100'000'000 / 8;
    std::string pattern = (fs::temp_directory_path() / "skivora-patch-bench-XXXXXX").string();
    const fs::path work = mkdtemp(pattern.data());
    // The files are made and patched on disk, never whole in this process's memory: a program
    // started from here counts this process's peak memory as its own.
    std::mt19937_64 random(20261215);
    const fs::path old_file = work / "old_release/data/big.bin";
    const fs::path new_file = work / "new_release/data/big.bin";
    write_random_file(old_file, size, random);
    fs::create_directories(new_file.parent_path());
    fs::copy_file(old_file, new_file);
    {
        std::fstream edit(new_file, std::ios::binary | std::ios::in | std::ios::out);
        auto rewrite = [&](std::uint64_t at, std::uint64_t length) {
            std::string bytes(length, '\0');
            for (char& byte : bytes) {
                byte = static_cast<char>(random());
            }
            edit.seekp(static_cast<std::streamoff>(at));
            edit.write(bytes.data(), static_cast<std::streamsize>(length));
        };
        for (std::uint64_t changed = 0; changed < size / 100;) {
            // Single bytes one in a hundred on average (the hardest case for a patch), or
            // stretches of up to 4 KiB, as a rebuilt program changes.
            const std::uint64_t length = scattered ? 1 : 256 + random() % 3840;
            rewrite(random() % (size - length), length);
            changed += length;
        }
    }
    const std::string server = std::string("http://") + update_host;
    if (run({UPDATE_PATCH, (work / "old_release").string(), (work / "new_release").string(),
             (work / "www").string(), server + "/"})
            .code != 0) {
        std::fprintf(stderr, "update_patch failed\n");
        return false;
    }
    fs::rename(work / "www/manifest.xml", work / "www/patched.xml");
    std::uint64_t patch_size = 0;
    for (const auto& item : fs::recursive_directory_iterator(work / "www/patches")) {
        patch_size += item.is_regular_file() ? item.file_size() : 0;
    }
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", tovik::file_crc32(new_file).value_or(0));
    write_file(work / "www/whole.xml", "<filelist><file name=\"%root%\\data\\big.bin\" url=\"" +
                                           server + "/files/data/big.bin\" crc=\"" + crc +
                                           "\"/></filelist>\n");
    write_file(work / "www/self.xml", "<filelist/>\n");
    e2e::nginx_server_t origin(work / "origin",
                               e2e::origin_directives(work / "www", link_bytes_per_second));

    std::printf(
        "\n64 MiB file, 1%% changed %s, patch of %.1f KiB (%.2f%% of the file), from "
        "an origin limited to 100 Mbit/s a request, %d rounds, load average %s\n",
        scattered ? "in single bytes" : "in stretches of up to 4 KiB",
        static_cast<double>(patch_size) / 1024,
        100.0 * static_cast<double>(patch_size) / static_cast<double>(size), rounds,
        load_average().c_str());
    side_t by_patch{"by patch"};
    side_t whole{"whole download"};
    bool all_ok = true;
    for (int round = 0; round < rounds; ++round) {
        std::string report = "round " + std::to_string(round + 1) + ":";
        for (int step = 0; step < 2; ++step) {
            const bool patched = (step + round) % 2 == 0;
            side_t& side = patched ? by_patch : whole;
            const fs::path folder = work / "machine";
            netbar_install(folder, origin.url(""));
            write_file(folder / "config/update.ini",
                       "[update]\nself_url=" + server + "/self.xml\nurl=" + server +
                           (patched ? "/patched.xml" : "/whole.xml") +
                           "\nexe=bench_client\nproxy=" + origin.url("") + "\n");
            fs::create_directories(folder / "data");
            fs::copy_file(old_file, folder / "data/big.bin");
            const std::size_t seen = origin.requests().size();
            ran_t ran;
            const double time = timed([&] { ran = run({(folder / "update").string()}); });
            std::uint64_t fetched = 0;
            const auto requests = origin.requests();
            for (std::size_t at = seen; at < requests.size(); ++at) {
                fetched += requests[at].body_bytes;
            }
            const bool ok = ran.code == 0 && tovik::file_crc32(folder / "data/big.bin") ==
                                                 tovik::file_crc32(new_file);
            all_ok &= ok;
            side.times.push_back(time);
            side.cpu.push_back(ran.cpu_s);
            side.peak_kib = std::max(side.peak_kib, ran.peak_kib);
            char line[200];
            std::snprintf(line, sizeof line, " %s %.3f s, %.2f MiB fetched%s;", side.name, time,
                          static_cast<double>(fetched) / (1 << 20), ok ? "" : " (FAILED)");
            report += line;
            fs::remove_all(folder);
        }
        std::printf("%s\n", report.c_str());
    }
    fs::remove_all(work);
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        ratios.push_back(by_patch.times[round] / whole.times[round]);
    }
    for (const side_t* side : {&by_patch, &whole}) {
        std::printf("  %-16s time %s s, processor %s s, peak memory %.1f MiB\n", side->name,
                    spread(side->times, "%.3f").c_str(), spread(side->cpu, "%.3f").c_str(),
                    static_cast<double>(side->peak_kib) / 1024);
    }
    std::printf("  by patch / whole download (time)  %s (goal: at most 0.1)\n",
                spread(ratios, "%.3f").c_str());
    std::printf("  peak memory of the patched update %.1f MiB (goal: under 64 MB = 61.0 MiB)\n",
                static_cast<double>(by_patch.peak_kib) / 1024);
    return all_ok;
}

}  // namespace

int main(int argc, char** argv) {
    using std::chrono::milliseconds;
    const int small_rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    const int large_rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int delayed_rounds = argc > 3 ? std::atoi(argv[3]) : 15;
    const int fleet_rounds = argc > 4 ? std::atoi(argv[4]) : 5;
    const int patch_rounds = argc > 5 ? std::atoi(argv[5]) : 3;
    // Time to the first byte of an update server a few hops away.
    const milliseconds server_delay{20};
    bool ok = bench_case(200, std::uint64_t{1} << 20, milliseconds{0}, small_rounds);
    ok &= bench_case(200, std::uint64_t{1} << 20, server_delay, delayed_rounds);
    ok &= bench_case(1, std::uint64_t{1} << 30, milliseconds{0}, large_rounds);
    ok &= bench_fleet(fleet_rounds);
    ok &= bench_patch(patch_rounds, false);
    ok &= bench_patch(patch_rounds, true);
    return ok ? 0 : 1;
}
