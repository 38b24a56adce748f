#pragma once
// Page windows of one kind by their window identifier. Window thread only: commands reach it
// through the window system's call().
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/ui/page_window.hpp"

namespace tovik::ui {

class page_registry_t {
public:
    // nullptr when no window has the identifier.
    page_window_t* find(const std::string& wnd_id) const;
    page_window_t* find_window(window::handle_t window) const;
    page_window_t* find_browser(engine::browser_id_t browser) const;
    // Registers the window under the identifier; hands back the window it replaces, if any.
    std::unique_ptr<page_window_t> put(const std::string& wnd_id,
                                       std::unique_ptr<page_window_t> window);
    // The window leaves the registry; empty when none had the identifier.
    std::unique_ptr<page_window_t> take(const std::string& wnd_id);
    std::unique_ptr<page_window_t> take_window(window::handle_t window);

private:
    page_window_t* find_if(const std::function<bool(const page_window_t&)>& wanted) const;

    std::map<std::string, std::unique_ptr<page_window_t>> windows_;
};

}  // namespace tovik::ui
