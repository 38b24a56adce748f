#pragma once
// A display of the test's own: Xvfb on a free display number, openbox as the window manager and
// trayer as the tray where asked, plus what other X clients see of a window (xwininfo, xdotool,
// its pixels).
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct test_display_options_t {
    bool window_manager = true;
    bool tray = false;
    int width = 1920;
    int height = 1080;
};

struct run_result_t {
    int exit_code = -1;
    std::string output;  // standard output
};

// What xwininfo reports of a window, in root coordinates.
struct window_geometry_t {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    std::string map_state;  // "IsViewable", "IsUnMapped", "IsUnviewable"
};

// Pixels read back from the server: 32 bits each as the window's visual holds them (alpha in
// the top byte for a 32-bit deep window).
struct captured_image_t {
    int width = 0;
    int height = 0;
    int depth = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

class test_display_t {
public:
    // Throws std::runtime_error when a part cannot be started.
    explicit test_display_t(test_display_options_t options = {});
    ~test_display_t();
    test_display_t(const test_display_t&) = delete;
    test_display_t& operator=(const test_display_t&) = delete;

    // ":<number>".
    const std::string& name() const { return name_; }
    // Runs a program on this display and waits for it.
    run_result_t run(const std::vector<std::string>& argv) const;
    // Starts a program on this display; the caller waits for it (or stop() ends it).
    pid_t spawn(const std::vector<std::string>& argv) const;
    // Ends a process this display's user started, and waits for it.
    static void stop(pid_t pid);

    window_geometry_t geometry(std::uint32_t window) const;
    captured_image_t capture(std::uint32_t window) const;
    // Writes the window's pixels as a PNG file, to look at.
    void save_png(std::uint32_t window, const std::string& path) const;

    // Ends the X server at once, as a crash would, with every client still connected.
    void kill_server();

    // Starts trayer (bottom right, 120 x 28) and waits until it owns the tray selection; ends
    // it again. For a tray that comes or goes while a test runs.
    void start_tray();
    void stop_tray();

private:
    void start_desktop(const test_display_options_t& options);
    void stop_all();
    void wait_for_selection(const std::string& selection) const;
    void wait_for_window_manager() const;

    std::string name_;
    pid_t server_ = -1;
    pid_t window_manager_ = -1;
    pid_t tray_ = -1;
};

}  // namespace e2e
