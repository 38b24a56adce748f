// Another program that posts to our windows: finds a window by its title and posts it one
// message, or (with "ping") answers each message it gets by posting it back.
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/window/x11_window_system.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: " << argv[0] << " TITLE MESSAGE WPARAM LPARAM\n";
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
