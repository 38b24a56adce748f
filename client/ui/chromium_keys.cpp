#include "client/ui/chromium_keys.hpp"

#include "platform/window/key_codes.hpp"

namespace tovik::ui {
namespace {

constexpr std::uint32_t letter(char upper) {
    return window::key::letter_a + static_cast<std::uint32_t>(upper - 'A');
}

constexpr std::uint32_t function_key(int number) {
    return window::key::f1 + static_cast<std::uint32_t>(number - 1);
}

}  // namespace

const std::vector<window::key_combination_t>& chromium_command_keys() {
    static const std::vector<window::key_combination_t> keys = [] {
        using namespace window;
        std::vector<key_combination_t> held;
        // Ctrl with: new window and page, close, reload, print, save, source, history,
        // downloads, open, bookmark, find, address bar, search, quit, page switching, zoom.
        for (const char name : {'N', 'T', 'W', 'R', 'P', 'S', 'U', 'H', 'J', 'O', 'D', 'F', 'G',
                                'L', 'E', 'K', 'Q'}) {
            held.push_back({mod_control, letter(name)});
        }
        for (const std::uint32_t code :
             {key::f4, key::f5, key::tab, key::page_up, key::page_down, key::equal, key::minus,
              key::digit_0, key::numpad_add, key::numpad_subtract, key::numpad_0}) {
            held.push_back({mod_control, code});
        }
        // Ctrl+Shift with: private window, reopen, close window, its tools, bookmarks, quit,
        // clear data, reload past the cache, page switching.
        for (const char name : {'N', 'T', 'W', 'I', 'J', 'C', 'M', 'B', 'O', 'Q', 'R'}) {
            held.push_back({mod_control | mod_shift, letter(name)});
        }
        for (const std::uint32_t code : {key::del, key::tab, key::equal}) {
            held.push_back({mod_control | mod_shift, code});
        }
        // Alt with: close, history, menus, address bar.
        for (const std::uint32_t code :
             {key::f4, key::left, key::right, key::home, letter('D'), letter('E'), letter('F')}) {
            held.push_back({mod_alt, code});
        }
        // Alone: find next, reload, focus cycling, caret browsing, menu, full screen, its tools.
        for (const int number : {3, 5, 6, 7, 10, 11, 12}) {
            held.push_back({0, function_key(number)});
        }
        held.push_back({mod_shift, function_key(5)});
        held.push_back({mod_shift, function_key(10)});
        return held;
    }();
    return keys;
}

}  // namespace tovik::ui
