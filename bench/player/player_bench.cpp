// The player control channel against plain loopback TCP carrying the same bytes:
// 1. packets per second through the receive path (framing, JSON, stored state) against a
//    plain reader that only drains the socket;
// 2. time from a status packet leaving the stand-in player to its event reaching the page-push
//    callable (through the channel, the command API's page-push queue and the envelope), against
//    the same packets read straight off a plain socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/api/base_api.hpp"
#include "client/api/player_commands.hpp"
#include "client/player/control_channel.hpp"
#include "client/player/packet.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/json_text.hpp"
#include "foundation/process.hpp"
#include "foundation/process_kill.hpp"
#include "foundation/text_conversion.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
namespace player = tovik::player;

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

// A listener on an ephemeral loopback port.
int listen_loopback(std::uint16_t& port) {
    // sin_port is left at zero, so bind lets the kernel pick a port, which getsockname then reads
    // back. The backlog of 1 suits the single client.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(fd, 1);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
}

void send_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a peer that closed mid-send into an error return instead of SIGPIPE.
        // On any error the rest of the bytes are dropped silently.
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) {
            return;
        }
        done += static_cast<std::size_t>(sent);
    }
}

// recv may return fewer bytes than asked, hence the loop. Returns false on close or error.
bool read_all(int fd, char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, into, size, 0);
        if (got <= 0) {
            return false;
        }
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Values count up from 1, so the last packet carries no_op_time equal to packets, which
// channel_packets_per_second waits for.
std::string idle_stream(int packets) {
    std::string stream;
    for (int i = 1; i <= packets; ++i) {
        stream += player::make_packet(player::packet_type::no_op_time,
                                      "{\"no_op_time\":" + std::to_string(i) + "}");
    }
    return stream;
}

double channel_packets_per_second(const std::string& stream, int packets) {
    player::channel_system_t system;
    // The channel's port_listening hook answers false for every port.
    system.port_listening = [](std::uint16_t) { return false; };
    player::control_channel_t channel(nullptr, {}, system);
    channel.start();
    const int fd = connect_loopback(channel.port());
    // The clock starts before the sender thread, so the time covers sending, framing, parsing and
    // storing up to the last value.
    const auto start = clock_type::now();
    std::thread sender([&] { send_all(fd, stream); });
    // Busy-waits, yielding each turn, until the stored value equals the last packet's.
    while (channel.no_op_time() != packets) {
        std::this_thread::yield();
    }
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    sender.join();
    ::close(fd);
    return packets / seconds;
}

// The same bytes go over a plain socket pair whose reader only counts them. accept succeeds after
// the connect because the listener has already queued the connection.
double plain_packets_per_second(const std::string& stream, int packets) {
    std::uint16_t port = 0;
    const int listener = listen_loopback(port);
    const int fd = connect_loopback(port);
    const int peer = ::accept(listener, nullptr, nullptr);
    const auto start = clock_type::now();
    std::thread sender([&] { send_all(fd, stream); });
    std::vector<char> buffer(64 * 1024);
    std::size_t received = 0;
    while (received < stream.size()) {
        const ssize_t got = ::recv(peer, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            break;
        }
        received += static_cast<std::size_t>(got);
    }
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    sender.join();
    ::close(fd);
    ::close(peer);
    ::close(listener);
    return packets / seconds;
}

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               clock_type::now().time_since_epoch())
        .count();
}

struct latencies_t {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<double> micros;

    // Stored in microseconds: a stamp 150,000 ns before now gives 150.0. Each sample wakes wait.
    void add(std::int64_t sent_ns) {
        std::lock_guard lock(mutex);
        micros.push_back(static_cast<double>(now_ns() - sent_ns) / 1000.0);
        done.notify_all();
    }
    // Returns false if count samples have not arrived within 60 s.
    bool wait(std::size_t count) {
        std::unique_lock lock(mutex);
        return done.wait_for(lock, std::chrono::seconds(60),
                             [&] { return micros.size() >= count; });
    }
    // Sorts in place. With 2000 samples, the median is index 1000 and p99 is index 1980.
    std::pair<double, double> median_p99() {
        std::sort(micros.begin(), micros.end());
        return {micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
    }
};

// The stamp the stand-in put in "MSG", from an event or a packet body.
std::int64_t stamp_in(const std::string& text) {
    // Looks for lower-case "msg" first, as found in an event's content, and otherwise for
    // upper-case "MSG" in a raw packet body. The + 7 skips the seven characters of the key, its
    // quotes and the colon.
    const auto at = text.find("\"msg\":\"") != std::string::npos ? text.find("\"msg\":\"") + 7
                                                                 : text.find("\"MSG\":\"") + 7;
    // stoll reads the leading digits and stops at the closing quote.
    return std::stoll(text.substr(at));
}

tovik::started_process_t start_stand_in(const std::filesystem::path& folder,
                                        const std::string& name, std::uint16_t port, int packets) {
    const auto program = folder / name;
    std::filesystem::copy_file(STANDIN_PLAYER, program,
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(folder / "script.txt") << "stamped_status " << packets << " 200\nwait 65\n";
    const std::string arguments = "--port " + std::to_string(port) + " --script " +
                                  (folder / "script.txt").string() + " --record " +
                                  (folder / "record.txt").string() + " --log " +
                                  (folder / "varnel.log").string();
    return tovik::start_process(tovik::utf8_to_wide(program.string()),
                                tovik::utf8_to_wide(arguments));
}

}  // namespace

int main(int argc, char** argv) {
    // At least 100 packets, 200,000 by default. A non-numeric argument makes atoi return 0, which
    // becomes 100.
    const int packets = argc > 1 ? std::max(100, std::atoi(argv[1])) : 200000;
    const std::string stream = idle_stream(packets);
    // Best of three each, interleaved, so both meet the same machine.
    double channel_best = 0;
    double plain_best = 0;
    // Three rounds, alternating channel and plain, keeping the best of each.
    for (int round = 0; round < 3; ++round) {
        channel_best = std::max(channel_best, channel_packets_per_second(stream, packets));
        plain_best = std::max(plain_best, plain_packets_per_second(stream, packets));
    }
    // The bytes per packet are an average, rounded down by integer division.
    std::printf("receive path: %d idle packets of ~%zu bytes\n", packets, stream.size() / packets);
    std::printf("  control channel        %12.0f packets/s\n", channel_best);
    std::printf("  plain loopback reader  %12.0f packets/s\n", plain_best);
    std::printf("  ratio channel/plain    %12.3f\n", channel_best / plain_best);

    const int statuses = 2000;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("skivora-player-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "config");
    tovik::set_exe_dir(folder);
    // The pid suffix keeps concurrent runs' folders and program names apart.
    const std::string name = "skvbench" + std::to_string(::getpid());

    latencies_t through_client;
    {
        task::scheduler_t scheduler{nullptr};
        tovik::api_machine_t machine;
        machine.player_name = name;
        tovik::base_api_t api(
            nullptr, scheduler,
            [&](const std::string& wnd_id, const std::string& content) {
                // Only pushes to the main window that carry varnel_connect_status are timed.
                if (wnd_id == "main" &&
                    content.find("varnel_connect_status") != std::string::npos) {
                    through_client.add(stamp_in(content));
                }
            },
            machine);
        api.start_services();
        api.start_queues();
        auto process = start_stand_in(folder, name, api.player().channel().port(), statuses);
        // The result is ignored; after a timeout the figures use whatever samples arrived.
        through_client.wait(statuses);
        api.player().stop_player();
        api.stop();
    }

    latencies_t plain;
    {
        std::uint16_t port = 0;
        const int listener = listen_loopback(port);
        auto process = start_stand_in(folder, name, port, statuses);
        const int peer = ::accept(listener, nullptr, nullptr);
        char header[player::header_size];
        for (int i = 0; i < statuses && read_all(peer, header, sizeof header); ++i) {
            // The header's length includes the header itself, so the body is length minus
            // header_size bytes.
            std::string body(player::decode_header(header).length - player::header_size, '\0');
            if (!read_all(peer, body.data(), body.size())) {
                break;
            }
            plain.add(stamp_in(body));
        }
        send_all(peer, player::make_packet(player::packet_type::quit, ""));
        ::close(peer);
        ::close(listener);
    }
    std::filesystem::remove_all(folder);

    const auto [client_median, client_p99] = through_client.median_p99();
    const auto [plain_median, plain_p99] = plain.median_p99();
    std::printf("status packet to page-push callable: %d packets, 200 us apart\n", statuses);
    std::printf("  control channel + push queue  median %8.1f us  p99 %8.1f us\n", client_median,
                client_p99);
    std::printf("  plain loopback reader         median %8.1f us  p99 %8.1f us\n", plain_median,
                plain_p99);
    std::printf("  ratio channel/plain           median %8.2f     p99 %8.2f\n",
                client_median / plain_median, client_p99 / plain_p99);
    return 0;
}
