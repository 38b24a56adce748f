// The real client under a flood on its player control channel: status and quality reports as
// fast as a peer can send them. Its memory levels off, and the page still gets the newest status.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/player/packet.hpp"
#include "tests/e2e/support/client_install.hpp"

namespace {

using namespace std::chrono_literals;
using tovik::player::make_packet;
namespace packet_type = tovik::player::packet_type;

// Resident memory of a process, in KiB; 0 once it is gone.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

int connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

TEST(ChannelFlood, TheClientsMemoryLevelsOffAndTheNewestStatusArrives) {
    e2e::client_install_t install(SKIVORA_PROGRAM);
    install.display = "";
    install.dir.write("config/config.ini", "[log]\nlevel=0\n");
    install.dir.write("html/index.html",
                      "<!doctype html><script>"
                      "function to_browser(text) {"
                      "  if (text.indexOf('\"msg\":\"last\"') >= 0)"
                      "    window.ExcuteCpp('write_log', 'got last', '');"
                      "}"
                      "window.ExcuteCpp('write_log','index loaded','');"
                      "</script>");
    const pid_t pid = install.start({"--update", "--update"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(install.wait_for_log("web", "index loaded"));
    const std::string web = install.log("web");
    const auto at = web.find("local_svr start[");
    ASSERT_NE(at, std::string::npos);
    const auto port = static_cast<std::uint16_t>(std::stoi(web.substr(at + 16)));
    const int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);

    // Packets of a few hundred bytes, a status and a quality report by turns.
    const std::string padding(400, 'x');
    std::string batch;
    for (int i = 0; i < 64; ++i) {
        batch += make_packet(packet_type::status, R"({"Status":1,"Retry":)" + std::to_string(i) +
                                                      R"(,"MSG":")" + padding + "\"}");
        batch += make_packet(packet_type::quality_report, R"({"fps":60,"n":)" + std::to_string(i) +
                                                              R"(,"pad":")" + padding + "\"}");
    }
    const long before = resident_kib(pid);
    std::vector<long> samples;
    std::size_t sent_bytes = 0;
    const auto flood_end = std::chrono::steady_clock::now() + 12s;
    auto next_sample = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < flood_end) {
        ASSERT_TRUE(send_all(fd, batch));
        sent_bytes += batch.size();
        if (std::chrono::steady_clock::now() >= next_sample) {
            samples.push_back(resident_kib(pid));
            next_sample += 1s;
        }
    }
    ASSERT_TRUE(
        send_all(fd, make_packet(packet_type::status, R"({"Status":1,"Retry":0,"MSG":"last"})")));
    EXPECT_TRUE(install.wait_for_log("web", "got last"));

    std::printf("flood: %zu MB sent; resident KiB before %ld, each second:", sent_bytes >> 20,
                before);
    for (const long sample : samples) {
        std::printf(" %ld", sample);
    }
    std::printf("\n");
    ASSERT_GE(samples.size(), 9u);
    // Level: the last third of the flood holds no more than the first third did, give or take
    // what the allocator keeps; and the whole rise stays small.
    const auto third = samples.size() / 3;
    const long early = *std::max_element(samples.begin(), samples.begin() + third);
    const long late = *std::max_element(samples.end() - third, samples.end());
    EXPECT_LE(late, early + 16 * 1024);
    EXPECT_LE(late, before + 64 * 1024);

    ::close(fd);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(e2e::client_install_t::wait_exit(pid, 30s), 0);
}

}  // namespace
