/*
 * Runs a private X server with Xvfb and, if asked, openbox and trayer on it, and gives tests
 * helpers to start programs there and inspect windows. The constructor reads the display number
 * Xvfb reports through a pipe, then starts the desktop. Each desktop program is waited for until
 * it owns its X selection, and openbox must also manage a probe window before the constructor goes
 * on. Every child runs with DISPLAY set to this server, stdin and stderr on /dev/null, and is
 * ended with SIGTERM and waitpid. run collects a child's output, geometry parses xwininfo, and
 * capture and save_png read a window's pixels through Xlib and write them with cairo.
 */
#include "tests/e2e/support/test_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

using namespace std::chrono_literals;

// One deadline length, used for the display number, for each selection owner and for the window
// manager's probe.
constexpr auto start_patience = 20s;

// Whether the root window's list (an array of windows) holds window.
bool lists_window(Display* display, Atom list, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads up to 4096 window ids. If the property is missing, data stays null and the answer is
    // false.
    XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 4096, False, XA_WINDOW, &type,
                       &format, &count, &after, &data);
    if (data == nullptr) {
        return false;
    }
    // Xlib returns format-32 property data as an array of long, whatever the platform's long size.
    const auto* windows = reinterpret_cast<const unsigned long*>(data);
    const bool listed = std::find(windows, windows + count, window) != windows + count;
    XFree(data);
    return listed;
}

// Any inherited DISPLAY entry is dropped, so the child sees only the one appended here.
std::vector<std::string> environment_with_display(const std::string& display) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0) {
            out.emplace_back(*entry);
        }
    }
    out.push_back("DISPLAY=" + display);
    return out;
}

// The pointers point into the strings' buffers, so texts must outlive the returned vector and stay
// unchanged. The trailing null ends argv and envp.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// Starts argv on the display with its standard output to output_fd (else nowhere), so that
// servers left running never hold the test runner's pipes.
pid_t spawn_with(const std::vector<std::string>& argv, const std::string& display,
                 int output_fd = -1) {
    // Copied because posix_spawnp takes non-const char pointers to argument strings.
    std::vector<std::string> arguments = argv;
    auto environment = environment_with_display(display);
    auto arg_pointers = pointers(arguments);
    auto env_pointers = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp searches PATH for the program name.
    const int failed = posix_spawnp(&pid, arguments[0].c_str(), &actions, nullptr,
                                    arg_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    return pid;
}

struct display_closer_t {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

}  // namespace

test_display_t::test_display_t(test_display_options_t options) {
    // Xvfb picks a free display number itself and writes it to the descriptor once it listens.
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe");
    }
    // Only the write end is meant for Xvfb; the read end is marked close-on-exec so children do
    // not inherit it.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string screen =
        std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    // -noreset keeps the server from resetting when its last client disconnects between test
    // steps.
    server_ = spawn_with({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                          "-nolisten", "tcp", "-noreset"},
                         "");
    // Closing the parent's copy of the write end lets read see end of stream if Xvfb exits without
    // writing.
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + start_patience;
    // Reads one character at a time until the newline that ends the number. End of stream or an
    // error stops the loop early.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fds[0], POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        stop(server_);
        throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + number;
    try {
        start_desktop(options);
    } catch (...) {
        stop_all();  // no destructor runs for a half-made display
        throw;
    }
}

// WM_S0 is the ICCCM manager selection for screen 0.
void test_display_t::start_desktop(const test_display_options_t& options) {
    if (options.window_manager) {
        window_manager_ = spawn({"openbox", "--sm-disable"});
        wait_for_selection("WM_S0");
        wait_for_window_manager();
    }
    if (options.tray) {
        start_tray();
    }
}

void test_display_t::start_tray() {
    // Stopping any running tray first makes a second call restart the tray instead of starting
    // another one.
    stop_tray();
    tray_ =
        spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width",
               "120", "--height", "28", "--SetDockType", "true", "--expand", "false"});
    // _NET_SYSTEM_TRAY_S0 is the system tray selection for screen 0.
    wait_for_selection("_NET_SYSTEM_TRAY_S0");
}

void test_display_t::stop_tray() {
    if (tray_ > 0) {
        stop(tray_);
        tray_ = -1;
    }
}

test_display_t::~test_display_t() {
    stop_all();
}

// SIGKILL ends the server abruptly. server_ is set to -1 so that stop_all later skips it.
void test_display_t::kill_server() {
    if (server_ > 0) {
        kill(server_, SIGKILL);
        int status = 0;
        waitpid(server_, &status, 0);
        server_ = -1;
    }
}

void test_display_t::stop_all() {
    // Clients are stopped before the server: tray, then window manager, then Xvfb.
    for (pid_t* pid : {&tray_, &window_manager_, &server_}) {
        if (*pid > 0) {
            stop(*pid);
            *pid = -1;
        }
    }
}

void test_display_t::wait_for_selection(const std::string& selection) const {
    const auto deadline = std::chrono::steady_clock::now() + start_patience;
    std::unique_ptr<Display, display_closer_t> display(XOpenDisplay(name_.c_str()));
    if (!display) {
        throw std::runtime_error("cannot open " + name_);
    }
    const Atom atom = XInternAtom(display.get(), selection.c_str(), False);
    // Polls every 10 ms until some client owns the selection or the deadline passes.
    while (XGetSelectionOwner(display.get(), atom) == None) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("nobody took " + selection + " on " + name_);
        }
        std::this_thread::sleep_for(10ms);
    }
}

void test_display_t::wait_for_window_manager() const {
    // The manager owns its selection before it handles requests, and drops the map requests
    // that come while it starts: a probe window, mapped again until the manager takes it under
    // its care (gives it a WM_STATE), shows it is ready.
    std::unique_ptr<Display, display_closer_t> display(XOpenDisplay(name_.c_str()));
    if (!display) {
        throw std::runtime_error("cannot open " + name_);
    }
    const Window probe =
        XCreateSimpleWindow(display.get(), DefaultRootWindow(display.get()), 0, 0, 1, 1, 0, 0, 0);
    XMapWindow(display.get(), probe);
    const Atom wm_state = XInternAtom(display.get(), "WM_STATE", False);
    const auto deadline = std::chrono::steady_clock::now() + start_patience;
    while (true) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // type is None exactly when the probe has no WM_STATE yet.
        XGetWindowProperty(display.get(), probe, wm_state, 0, 2, False, AnyPropertyType, &type,
                           &format, &count, &after, &data);
        if (data != nullptr) {
            XFree(data);
        }
        if (type != None) {
            break;
        }
        // Maps the probe again, since the manager may have dropped an earlier map request.
        XMapWindow(display.get(), probe);
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the window manager on " + name_ + " manages nothing");
        }
        std::this_thread::sleep_for(10ms);
    }
    // The next client may be given the probe's window id once this connection closes: the
    // manager must have let go of the probe by then, or it takes that client's first window
    // for the probe (seen under load: a 1 x 1 window in the middle of the screen).
    XDestroyWindow(display.get(), probe);
    const Atom client_list = XInternAtom(display.get(), "_NET_CLIENT_LIST", False);
    // Waits until _NET_CLIENT_LIST no longer holds the probe. This loop shares the deadline set
    // above.
    while (lists_window(display.get(), client_list, probe)) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the window manager on " + name_ + " keeps a gone window");
        }
        std::this_thread::sleep_for(10ms);
    }
}

pid_t test_display_t::spawn(const std::vector<std::string>& argv) const {
    return spawn_with(argv, name_);
}

// Blocks until the process has exited.
void test_display_t::stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

run_result_t test_display_t::run(const std::vector<std::string>& argv) const {
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe");
    }
    // Only the child holds the write end after the next line, so read returns 0 once the child and
    // anything it passed the pipe to have closed it.
    const pid_t pid = spawn_with(argv, name_, fds[1]);
    close(fds[1]);
    run_result_t result;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives exit_code -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

window_geometry_t test_display_t::geometry(std::uint32_t window) const {
    const auto result = run({"xwininfo", "-id", std::to_string(window)});
    window_geometry_t out;
    std::istringstream lines(result.output);
    std::string line;
    // Every label is tried on every line, so a later line with the same label overwrites an
    // earlier value. Values stay at their defaults when xwininfo prints nothing.
    const auto value_of = [&line](const char* label, auto& into) {
        const auto at = line.find(label);
        if (at != std::string::npos) {
            std::istringstream(line.substr(at + std::strlen(label))) >> into;
        }
    };
    while (std::getline(lines, line)) {
        value_of("Absolute upper-left X:", out.x);
        value_of("Absolute upper-left Y:", out.y);
        value_of("Width:", out.width);
        value_of("Height:", out.height);
        value_of("Depth:", out.depth);
        value_of("Map State:", out.map_state);
    }
    return out;
}

// Any failure returns an image with no pixels. Pixels are stored row by row, so pixel (x, y) sits
// at index y * width + x.
captured_image_t test_display_t::capture(std::uint32_t window) const {
    std::unique_ptr<Display, display_closer_t> display(XOpenDisplay(name_.c_str()));
    captured_image_t out;
    if (!display) {
        return out;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display.get(), window, &attributes) == 0) {
        return out;
    }
    XImage* image = XGetImage(display.get(), window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return out;
    }
    out.width = image->width;
    out.height = image->height;
    out.depth = attributes.depth;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            out.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)));
        }
    }
    XDestroyImage(image);
    return out;
}

void test_display_t::save_png(std::uint32_t window, const std::string& path) const {
    auto image = capture(window);
    if (image.pixels.empty()) {
        return;
    }
    // At depths other than 32, XGetPixel leaves the top byte at zero. That byte is set to make the
    // pixels opaque in cairo's ARGB32 format.
    if (image.depth != 32) {
        for (auto& pixel : image.pixels) {
            pixel |= 0xFF000000u;
        }
    }
    // Rows are width * 4 bytes apart, matching the packed 32-bit pixels captured above.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(image.pixels.data()), CAIRO_FORMAT_ARGB32, image.width,
        image.height, image.width * 4);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

}  // namespace e2e
