// The window system's two busy paths against plain peers, measured in the same run on an X
// server of the bench's own:
// 1. putting a 1130 x 780 ARGB frame into a window (the main page's size): frames per second
//    through MIT-SHM against plain XPutImage (the same painter with shared memory switched off);
// 2. a message posted to another process's window and posted back: the round trip against a
//    Unix-socket ping-pong between two processes carrying the same three 32-bit values.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/window/x11_window_system.hpp"
#include "tests/e2e/support/test_display.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Pixels are row-major: pixel (x, y) of every frame page_frame builds sits at index y *
// frame_width + x.
constexpr int frame_width = 1130;
constexpr int frame_height = 780;
// The message number that the frame window's handler watches for. stop_message is posted once
// after the last round and ends the echo program, so main can wait for it.
constexpr std::uint32_t echo_message = 1;
constexpr std::uint32_t stop_message = 2;
// The echo program is started with this title and found by it through find_window.
constexpr const char* echo_title = "skivora-bench-echo";

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Takes the vector by value, so sorting leaves the caller's samples untouched. Index size / 2 is
// the middle of an odd count and the upper middle of an even one; e.g. 5 rounds give the third
// smallest. The vectors are never empty, because argument keeps rounds at least 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A page frame as the engine hands it over: opaque with a transparent margin around rounded
// corners, so the alpha shape has the work it has with real pages.
window::image_t page_frame(std::uint32_t colour) {
    window::image_t image{frame_width, frame_height,
                          std::vector<std::uint32_t>(frame_width * frame_height, 0)};
    constexpr int margin = 8;
    constexpr int radius = 12;
    for (int y = margin; y < frame_height - margin; ++y) {
        for (int x = margin; x < frame_width - margin; ++x) {
            // dx and dy measure how far the pixel lies beyond the nearest corner circle's centre,
            // and are zero along the straight edges. E.g. (8, 8) gives 12 and 12, and 288 > 144,
            // so it stays transparent. (20, 8) gives 0 and 12 and is drawn.
            const int dx = std::max({0, margin + radius - x, x - (frame_width - margin - radius)});
            const int dy = std::max({0, margin + radius - y, y - (frame_height - margin - radius)});
            if (dx * dx + dy * dy <= radius * radius) {
                // The low byte follows x, so a row is not one flat colour; the margin keeps its
                // zero, fully transparent pixels.
                image.pixels[static_cast<std::size_t>(y) * frame_width + x] =
                    0xFF000000u | colour | static_cast<std::uint32_t>(x & 0xFF);
            }
        }
    }
    return image;
}

// Runs the loop until the condition holds; false after the patience.
bool pump_until(window::x11_window_system_t& windows, const std::function<bool()>& condition,
                std::chrono::milliseconds patience = 20s) {
    const auto deadline = clock_type::now() + patience;
    // This timer does nothing but wake the loop every 2 ms, so the condition and the deadline are
    // checked again even while no X event arrives.
    const auto tick = windows.loop().add_timer(2ms, [] {});
    windows.loop().run_until([&] { return condition() || clock_type::now() > deadline; });
    windows.loop().remove_timer(tick);
    // The condition is evaluated once more, so a timeout gives false and a success reached at the
    // last moment still gives true.
    return condition();
}

double frames_per_second(window::x11_window_system_t& windows, window::handle_t window,
                         const std::array<window::image_t, 2>& frames, int count) {
    windows.paint(window, frames[1].view());  // makes the window's surface
    // Waits until the server has finished that first put, so making the surface stays out of the
    // timed part.
    XSync(windows.display(), False);
    const auto start = clock_type::now();
    for (int i = 0; i < count; ++i) {
        // Alternating the two frames makes every put carry different pixels.
        windows.paint(window, frames[static_cast<std::size_t>(i % 2)].view());
    }
    XSync(windows.display(), False);  // the server has put every frame
    // Frames per second over the whole batch; e.g. 200 frames in 0.5 s give 400.
    return count / seconds_since(start);
}

double message_round_trip_us(window::x11_window_system_t& windows, window::handle_t own,
                             window::handle_t echo, const std::uint32_t& answered, int count) {
    const auto start = clock_type::now();
    for (int i = 0; i < count; ++i) {
        const auto sent = static_cast<std::uint32_t>(i);
        if (!windows.post_message(echo, echo_message, own, sent)) {
            throw std::runtime_error("the echo window is gone");
        }
        // The frame window's handler stores each echo's lparam in answered. The wait ends only
        // when that value reads sent + 1, so each round trip finishes when this very message has
        // come back raised by one.
        windows.loop().run_until([&] { return answered == sent + 1; });
    }
    // Mean microseconds per round trip; e.g. 2000 trips in 0.1 s give 50.
    return seconds_since(start) * 1e6 / count;
}

// The peer: the same 12 bytes through a Unix stream socket to a child that adds one and sends
// them back.
class socket_echo_t {
public:
    socket_echo_t() {
        int fds[2];
        // SOCK_CLOEXEC keeps both descriptors out of programs started later through exec, such as
        // those the test display spawns, so closing fd_ still brings the child end-of-file.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            throw std::runtime_error("socketpair");
        }
        child_ = fork();
        // The child closes the parent's end and echoes each 12-byte message with its third value
        // raised by one. It stops when read_all fails at end-of-file, which comes once the parent
        // closes fd_. _exit leaves without running any of the parent's destructors.
        if (child_ == 0) {
            close(fds[0]);
            std::uint32_t values[3];
            while (read_all(fds[1], values)) {
                ++values[2];
                if (write(fds[1], values, sizeof values) != sizeof values) {
                    break;
                }
            }
            _exit(0);
        }
        close(fds[1]);
        fd_ = fds[0];
    }
    // Closing fd_ first gives the child end-of-file, so the child exits and waitpid can return.
    ~socket_echo_t() {
        close(fd_);
        int status = 0;
        waitpid(child_, &status, 0);
    }
    socket_echo_t(const socket_echo_t&) = delete;
    socket_echo_t& operator=(const socket_echo_t&) = delete;

    double round_trip_us(int count) {
        const auto start = clock_type::now();
        for (int i = 0; i < count; ++i) {
            // Same three values as the posted message: the message number, a zero and the counter.
            // The reply must hold counter + 1.
            std::uint32_t values[3] = {echo_message, 0, static_cast<std::uint32_t>(i)};
            // A short write, a failed read or a wrong value each stop the benchmark with an
            // exception.
            if (write(fd_, values, sizeof values) != sizeof values || !read_all(fd_, values) ||
                values[2] != static_cast<std::uint32_t>(i) + 1) {
                throw std::runtime_error("the socket echo broke off");
            }
        }
        return seconds_since(start) * 1e6 / count;
    }

private:
    static bool read_all(int fd, std::uint32_t (&values)[3]) {
        auto* bytes = reinterpret_cast<char*>(values);
        std::size_t done = 0;
        // A stream socket may deliver fewer bytes per read, so reading goes on until all 12 have
        // arrived. A result of 0 (end-of-file) or a negative result gives false.
        while (done < sizeof values) {
            const ssize_t got = read(fd, bytes + done, sizeof values - done);
            if (got <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    int fd_ = -1;
    pid_t child_ = -1;
};

int argument(int argc, char** argv, int index, int fallback) {
    // An absent argument takes the fallback. A present one goes through std::stoi, which throws on
    // text that is not a number, and is raised to at least 1, so "0" or "-3" become 1.
    return argc > index ? std::max(1, std::stoi(argv[index])) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argument(argc, argv, 1, 200);
    const int round_trips = argument(argc, argv, 2, 2000);
    const int rounds = argument(argc, argv, 3, 5);
    // Forked before any X connection or thread exists.
    socket_echo_t socket_echo;

    // A display the bench starts itself, with no window manager; the window system connects to it
    // by name.
    e2e::test_display_t display(e2e::test_display_options_t{.window_manager = false});
    window::x11_window_system_t windows(nullptr, display.name());
    const pid_t echo_process = display.spawn({ECHO_PROGRAM, "echo", echo_title});

    window::window_options_t options;
    options.title = "skivora-bench-frame";
    options.rect = window::rect_t::from_size(0, 0, frame_width, frame_height);
    options.argb = true;
    options.visible = true;
    std::uint32_t answered = 0;
    const window::handle_t frame_window =
        windows.create_window(options, [&answered](window::handle_t, const window::event_t& event) {
            if (event.kind == window::event_kind_t::message && event.message == echo_message) {
                answered = event.lparam;
            }
            return false;
        });
    window::handle_t echo = 0;
    // Waits up to 20 s for the frame window to become visible and for the echo window to be found.
    // On failure the echo process is stopped before exiting.
    if (!pump_until(windows, [&] {
            echo = windows.find_window("", echo_title);
            return windows.is_visible(frame_window) && echo != 0;
        })) {
        std::fprintf(stderr, "the frame window or the echo window did not show up\n");
        e2e::test_display_t::stop(echo_process);
        return 1;
    }

    const std::array<window::image_t, 2> page_frames{page_frame(0x204080), page_frame(0x804020)};
    std::vector<double> shm_fps;
    std::vector<double> plain_fps;
    std::vector<double> message_us;
    std::vector<double> socket_us;
    std::printf("%d x %d ARGB frames, %d per round; %d round trips per round; %d rounds\n",
                frame_width, frame_height, frames, round_trips, rounds);
    for (int round = 0; round < rounds; ++round) {
        // Shared memory is switched on again every round because the plain measurement switches it
        // off. If the server refuses it, the bench exits instead of reporting two plain runs.
        windows.set_shared_memory_painting(true);
        if (!windows.shared_memory_painting()) {
            std::fprintf(stderr, "the X server does not share memory with us\n");
            e2e::test_display_t::stop(echo_process);
            return 1;
        }
        shm_fps.push_back(frames_per_second(windows, frame_window, page_frames, frames));
        windows.set_shared_memory_painting(false);
        plain_fps.push_back(frames_per_second(windows, frame_window, page_frames, frames));
        message_us.push_back(
            message_round_trip_us(windows, frame_window, echo, answered, round_trips));
        socket_us.push_back(socket_echo.round_trip_us(round_trips));
        std::printf(
            "round %d: MIT-SHM %.0f fps, XPutImage %.0f fps; posted message %.1f us, Unix "
            "socket %.1f us\n",
            round + 1, shm_fps.back(), plain_fps.back(), message_us.back(), socket_us.back());
        std::fflush(stdout);
    }
    // Ends the echo program, then waits for its process to exit.
    windows.post_message(echo, stop_message, 0, 0);
    int status = 0;
    waitpid(echo_process, &status, 0);

    // Each ratio compares the medians of all rounds. Above 1 on this line means shared memory puts
    // frames faster; on the next line it means the posted message is the slower one.
    std::printf("frame put (median): MIT-SHM %.0f fps, plain XPutImage %.0f fps: %.2fx\n",
                median(shm_fps), median(plain_fps), median(shm_fps) / median(plain_fps));
    std::printf(
        "round trip between two processes (median): posted message %.1f us, Unix-socket "
        "ping-pong %.1f us: the posted message takes %.2fx as long\n",
        median(message_us), median(socket_us), median(message_us) / median(socket_us));
    return 0;
}
