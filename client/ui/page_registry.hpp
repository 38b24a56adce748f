#pragma once
// Page windows of one kind by their window identifier. Window thread only: commands reach it
// through the window system's call().
#include <map>
#include <memory>
#include <string>

#include "client/ui/page_window.hpp"

namespace tovik::ui {

class page_registry_t {
public:
    // nullptr when no window has the identifier.
    page_window_t* find(const std::string& wnd_id) const;
    // Replaces (and so closes) an older window of the identifier.
    page_window_t& put(const std::string& wnd_id, std::unique_ptr<page_window_t> window);
    // The window leaves the registry; empty when none had the identifier.
    std::unique_ptr<page_window_t> take(const std::string& wnd_id);

private:
    std::map<std::string, std::unique_ptr<page_window_t>> windows_;
};

}  // namespace tovik::ui
