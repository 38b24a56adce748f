// A stand-in for the streaming player: it connects to the client's control channel, sends
// what its script says, records every packet it receives and ends on the quit packet or when
// the client closes the connection.
//
// Options it reads from its command line (all others are the client's and are ignored):
//   --port N     the control channel's port
//   --script F   the script (default: standin_script.txt beside the program, if present)
//   --record F   received packets as JSON lines, the first line its own arguments
//                (default: standin_record.txt beside the program)
//   --log F      its log file (default: logs/varnel.log in the parent of its directory)
//   --window M   its window: decorated, borderless or fullscreen (default: the player's own
//                --fullscreen 1 means full screen, else decorated); --width and --height size it
//
// Without --port it only shows its window, until it is ended.
#include <arpa/inet.h>
#include <json/value.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/player/packet.hpp"
#include "foundation/json_text.hpp"
#include "foundation/whole_file.hpp"
#include "tools/player/standin_script.hpp"
#include "tools/player/standin_window.hpp"

namespace {

namespace fs = std::filesystem;
namespace player = tovik::player;
using namespace std::chrono_literals;

// connect_to keeps retrying for this long, one attempt every 50 ms.
constexpr auto connect_patience = 10s;
// The longest a wait step waits for a packet type before the script stops.
constexpr auto wait_patience = 30s;
// The length field counts the header as well; any length above 1 << 20, which is 1048576 bytes,
// ends reading.
constexpr std::uint32_t largest_body = 1 << 20;
// Used when --width or --height is missing or is not a number.
constexpr int default_width = 1280;
constexpr int default_height = 720;

class log_file_t {
public:
    // Failures are ignored; a stream that did not open just drops what is written to it.
    explicit log_file_t(const fs::path& file) {
        std::error_code ignored;
        fs::create_directories(file.parent_path(), ignored);
        out_.open(file, std::ios::app | std::ios::binary);
    }

    // "[%Y-%m-%d %H:%M:%S.mmm] [level] message", records ended by CR LF.
    void write(const std::string& level, const std::string& message) {
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        // The fraction below the whole seconds; for example 12.345 s past a second boundary gives
        // 345, printed as .345.
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
        std::tm local{};
        localtime_r(&seconds, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis.count()));
        // The time is formatted before the lock is taken; only the write is serialised, since the
        // reader thread and main both log.
        std::lock_guard lock(mutex_);
        out_ << '[' << stamp << fraction << "] [" << level << "] " << message << "\r\n";
        out_.flush();
    }

private:
    std::mutex mutex_;
    std::ofstream out_;
};

// High nibble first, so byte 0xAB gives "ab".
std::string to_hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into a failed send rather than SIGPIPE; a short send
        // loops on the rest, and EINTR retries.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool read_all(int fd, char* into, std::size_t size) {
    while (size > 0) {
        // recv returning 0 means the client closed the connection, which ends reading like an
        // error does.
        const ssize_t got = ::recv(fd, into, size, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

int connect_to(std::uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + connect_patience;
    while (std::chrono::steady_clock::now() < deadline) {
        // A fresh socket on each attempt, since one whose connect failed is closed; only the
        // loopback address is tried.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(50ms);
    }
    return -1;
}

// What has arrived from the client, shared by the reader and the script.
class inbox_t {
public:
    // The record is truncated, so each run starts a new file.
    explicit inbox_t(const fs::path& record) : out_(record, std::ios::binary | std::ios::trunc) {}

    void record(const Json::Value& line) {
        std::lock_guard lock(mutex_);
        out_ << tovik::to_compact_json(line) << '\n';
        out_.flush();
    }

    // Every type ever received stays in the set, so a wait for a type that came earlier returns at
    // once.
    void arrived(std::uint16_t type) {
        {
            std::lock_guard lock(mutex_);
            types_.insert(type);
        }
        // Notified after the lock is released, so waiters can take it immediately.
        changed_.notify_all();
    }

    void ended(bool quit) {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            quit_ = quit;
        }
        changed_.notify_all();
    }

    // False when the connection ended or the patience ran out first.
    bool wait_for(std::uint16_t type) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait_patience, [&] { return ended_ || types_.contains(type); });
        return types_.contains(type);
    }

    void sleep(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex_);
        // Returns early when the connection ends, so a sleep step does not outlast the client.
        changed_.wait_for(lock, duration, [&] { return ended_; });
    }

    void wait_end() {
        std::unique_lock lock(mutex_);
        // Waits with no limit until the reader calls ended.
        changed_.wait(lock, [&] { return ended_; });
    }

    bool ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }

    bool quit() {
        std::lock_guard lock(mutex_);
        return quit_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::ofstream out_;
    std::set<std::uint16_t> types_;
    bool ended_ = false;
    bool quit_ = false;
};

void read_packets(int fd, inbox_t& inbox, log_file_t& log) {
    char header[player::header_size];
    while (read_all(fd, header, sizeof header)) {
        const player::packet_header_t fields = player::decode_header(header);
        // A length below the header size would make the body size negative; one above largest_body
        // is refused.
        if (fields.length < player::header_size || fields.length > largest_body) {
            log.write("error", "bad packet length " + std::to_string(fields.length));
            break;
        }
        // For example, a length equal to header_size gives an empty body.
        std::string body(fields.length - player::header_size, '\0');
        if (!read_all(fd, body.data(), body.size())) {
            break;
        }
        Json::Value line(Json::objectValue);
        line["magic"] = fields.magic;
        line["length"] = fields.length;
        line["type"] = fields.type;
        line["flag"] = fields.flag;
        // Bytes 12 through 19 of the header, which the decoded fields do not cover.
        line["reserved"] = to_hex(std::string_view(header + 12, 8));
        line["body_hex"] = to_hex(body);
        line["body"] = player::bytes_as_text(body);
        inbox.record(line);
        log.write("info",
                  "recv pack[" + std::to_string(fields.type) + "] " + player::bytes_as_text(body));
        // Marked as arrived only after it is recorded, so a script waiting on this type finds the
        // packet already in the record.
        inbox.arrived(fields.type);
        if (fields.type == player::packet_type::quit) {
            // Only the quit packet ends with quit set; a closed connection, a bad length or a
            // short body falls through with quit false.
            inbox.ended(true);
            return;
        }
    }
    inbox.ended(false);
}

std::uint64_t steady_ns() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::string stamped_status() {
    Json::Value body(Json::objectValue);
    body["Status"] = 1;
    body["Retry"] = 0;
    // MSG holds the send time in steady-clock nanoseconds, as a decimal string.
    body["MSG"] = std::to_string(steady_ns());
    return player::make_packet(player::packet_type::status, tovik::to_compact_json(body));
}

// False when the connection broke or a wait ran out.
bool run_step(int fd, const standin::step_t& step, inbox_t& inbox, log_file_t& log) {
    if (step.verb == "stamped_status") {
        // Stops sending, without failing, once the connection has ended.
        for (std::uint64_t i = 0; i < step.count && !inbox.ended(); ++i) {
            if (!write_all(fd, stamped_status())) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(step.interval_us));
        }
        return true;
    }
    if (step.verb == "flood") {
        // Sends in blocks of up to 256 copies of the bytes; for example, a count of 600 goes out
        // as 256, 256 and 88 copies.
        constexpr std::uint64_t per_block = 256;
        std::string block;
        for (std::uint64_t i = 0; i < per_block; ++i) {
            block += step.bytes;
        }
        for (std::uint64_t sent = 0; sent < step.count; sent += per_block) {
            const std::uint64_t now = std::min(per_block, step.count - sent);
            if (!write_all(fd, std::string_view(block).substr(0, now * step.bytes.size()))) {
                return false;
            }
        }
        return true;
    }
    if (step.verb == "wait") {
        // For a wait step, count holds the packet type.
        return inbox.wait_for(static_cast<std::uint16_t>(step.count));
    }
    if (step.verb == "sleep") {
        inbox.sleep(std::chrono::milliseconds(step.count));
        return true;
    }
    if (step.verb == "log") {
        log.write(step.text, step.message);
        return true;
    }
    if (step.verb == "disconnect") {
        // Returns false to stop the script; main counts this as a finished script.
        return false;
    }
    // Any other verb sends its bytes as they are.
    return write_all(fd, step.bytes);
}

std::string option(const std::vector<std::string>& args, const std::string& name) {
    // The last argument cannot be a name, since it has no value after it; the first match wins.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) {
            return args[i + 1];
        }
    }
    return {};
}

fs::path own_directory() {
    std::error_code ignored;
    // On failure the path is empty, and the defaults built from it become relative to the working
    // directory.
    return fs::read_symlink("/proc/self/exe", ignored).parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const fs::path here = own_directory();
    const auto path_option = [&](const std::string& name, const fs::path& fallback) {
        const std::string given = option(args, name);
        return given.empty() ? fallback : fs::path(given);
    };
    log_file_t log(path_option("--log", here.parent_path() / "logs" / "varnel.log"));
    inbox_t inbox(path_option("--record", here / "standin_record.txt"));

    Json::Value recorded_args(Json::arrayValue);
    for (const auto& arg : args) {
        recorded_args.append(arg);
    }
    Json::Value first(Json::objectValue);
    first["args"] = recorded_args;
    // The record's first line is this program's own arguments, written before any packet arrives.
    inbox.record(first);

    std::vector<standin::step_t> steps;
    try {
        const fs::path script = path_option("--script", here / "standin_script.txt");
        // Without a script file there are no steps; a script that fails to parse ends the program
        // with 2.
        if (fs::exists(script)) {
            steps = standin::parse_script(tovik::read_whole_file(script));
        }
    } catch (const std::exception& e) {
        log.write("error", e.what());
        std::cerr << e.what() << '\n';
        return 2;
    }

    const auto size_option = [&](const std::string& name, int fallback) {
        try {
            // A missing option gives an empty string, which stoi rejects, so the fallback is used.
            return std::stoi(option(args, name));
        } catch (const std::exception&) {
            return fallback;
        }
    };
    const standin::player_window_t window(standin::window_mode_from_args(args),
                                          size_option("--width", default_width),
                                          size_option("--height", default_height));

    unsigned port = 0;
    try {
        // A missing --port leaves an empty string, which stoul rejects.
        port = static_cast<unsigned>(std::stoul(option(args, "--port")));
    } catch (const std::exception&) {
        log.write("error", "no --port on the command line");
        if (window.shown()) {
            for (;;) {
                pause();  // a window alone, until the player is ended
            }
        }
        return 2;
    }
    // Ports outside 1 to 65535 are not tried and end with 3, like a failed connection.
    const int fd = port > 0 && port <= 0xFFFF ? connect_to(static_cast<std::uint16_t>(port)) : -1;
    if (fd < 0) {
        log.write("error", "cannot connect to port " + std::to_string(port));
        return 3;
    }
    log.write("info", "connected to port " + std::to_string(port));

    // The reader starts before the script runs, so wait steps can see packets as they arrive.
    std::thread reader([&] { read_packets(fd, inbox, log); });
    bool script_done = true;
    for (const auto& step : steps) {
        if (!run_step(fd, step, inbox, log)) {
            // Any failing step other than disconnect marks the script as stopped early.
            script_done = step.verb == "disconnect";
            break;
        }
    }
    if (!script_done) {
        log.write("error", "script stopped early");
    }
    // After a full script, unless its last step was a disconnect, the program stays connected
    // until the client closes or sends quit.
    if (script_done && (steps.empty() || steps.back().verb != "disconnect")) {
        inbox.wait_end();
    }
    ::shutdown(fd, SHUT_RDWR);
    reader.join();
    ::close(fd);
    log.write("info", inbox.quit() ? "quit requested" : "connection closed");
    // Exit codes are 0 for a finished script, 2 for bad options or script, 3 for no connection and
    // 4 for a script stopped early.
    return script_done ? 0 : 4;
}
