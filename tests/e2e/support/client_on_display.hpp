#pragma once
// The installed client on a display of the test's own with real Chromium, its pages served by
// a loopback server the test controls. Every page is a remote-controlled page: it runs the
// scripts the test hands it, reports what it sees as requests the test counts, and has its own
// background colour, so that its window's pixels tell which page it shows.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/support/client_install.hpp"
#include "tests/e2e/support/loopback_http_server.hpp"
#include "tests/e2e/support/test_display.hpp"

namespace e2e {

// A window as xwininfo's tree lists it, at its place on the screen.
struct listed_window_t {
    std::uint32_t id = 0;
    std::string name;
    std::string class_hint;  // as xwininfo prints it: "instance" "class"
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The browser a client process started: its child with a profile folder. pid -1 when none.
struct browser_process_t {
    pid_t pid = -1;
    std::filesystem::path profile;
};
browser_process_t browser_process(pid_t client);

class client_on_display_t {
public:
    // Serves the main page "main" (colour 0x2080c0) and writes config.ini with its URL and the
    // extra lines given.
    explicit client_on_display_t(const std::filesystem::path& program,
                                 const std::string& extra_config = "");
    ~client_on_display_t();
    client_on_display_t(const client_on_display_t&) = delete;
    client_on_display_t& operator=(const client_on_display_t&) = delete;

    // Adds a page named name with its background colour (0xRRGGBB); its URL is page_url(name).
    void add_page(const std::string& name, std::uint32_t colour);
    std::string page_url(const std::string& name) const;

    // Starts the client and waits until its main window shows the main page; false otherwise.
    bool start();
    pid_t pid() const { return client_; }
    // The client's exit status once it ended within the time, or -1.
    int wait_exit(std::chrono::seconds limit);

    // Hands the script to the page; its number in the page's order.
    int send(const std::string& page, const std::string& script);
    // Hands the script to the page and waits until it ran.
    bool run(const std::string& page, const std::string& script);
    // Calls a command from the page as page script does: ExcuteCpp(name, JSON text, "").
    bool command(const std::string& page, const std::string& name, const std::string& json);
    // The page's script called report(what).
    bool reported(const std::string& page, const std::string& what,
                  std::chrono::milliseconds patience = std::chrono::seconds(20)) const;
    int report_count(const std::string& page, const std::string& what) const;

    // The page window whose name is exactly the text; 0 when none.
    std::uint32_t window_named(const std::string& name) const;
    std::uint32_t main_window() const { return window_named("Talomir"); }
    std::vector<listed_window_t> windows() const;
    bool viewable(std::uint32_t window) const;
    // Writes the whole screen as a PNG file, to look at.
    void save_screen(const std::string& path) const;
    // The window's pixel, colour only.
    std::uint32_t colour_at(std::uint32_t window, int x, int y) const;
    // xdotool on this display, its standard output without the last line break.
    std::string xdotool(const std::vector<std::string>& arguments) const;
    std::string active_window() const { return xdotool({"getactivewindow"}); }

    test_display_t display;
    loopback_http_server_t server;
    client_install_t install;

private:
    std::string page_html(const std::string& name, std::uint32_t colour) const;

    pid_t client_ = -1;
    std::map<std::string, int> sequence_;
};

}  // namespace e2e
