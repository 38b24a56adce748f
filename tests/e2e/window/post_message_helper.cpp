// Another program that posts to our windows. Either it finds a window by its title and posts it
// one message, or ("echo") it opens a hidden window with the title and posts every message 1 it
// gets back to the window named by its wparam, with lparam + 1, until message 2 comes.
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/window/x11_window_system.hpp"

namespace {

constexpr std::uint32_t echo_message = 1;
constexpr std::uint32_t stop_message = 2;

int echo(const std::string& title) {
    window::x11_window_system_t windows(nullptr);
    window::window_options_t options;
    options.title = title;
    const window::handle_t window =
        windows.create_window(options, [&windows](window::handle_t, const window::event_t& event) {
            if (event.kind != window::event_kind_t::message) {
                return false;
            }
            if (event.message == stop_message) {
                windows.quit(0);
            } else if (event.message == echo_message) {
                windows.post_message(event.wparam, echo_message, event.wparam, event.lparam + 1);
            }
            return true;
        });
    return window == 0 ? 1 : windows.run();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "echo") {
        return echo(argv[2]);
    }
    if (argc != 5) {
        std::cerr << "usage: " << argv[0] << " TITLE MESSAGE WPARAM LPARAM\n"
                  << "       " << argv[0] << " echo TITLE\n";
        return 2;
    }
    window::x11_window_system_t windows(nullptr);
    const window::handle_t target = windows.find_window("", argv[1]);
    if (target == 0) {
        std::cerr << "no window titled " << argv[1] << "\n";
        return 1;
    }
    const auto number = [](const char* text) {
        return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0));
    };
    return windows.post_message(target, number(argv[2]), number(argv[3]), number(argv[4])) ? 0 : 1;
}
