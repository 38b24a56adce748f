#pragma once
// What a page may do to its own window through UIInt('{"op":...,"param":{...}}'): show, hide,
// set_rect, set_drage_zone, browser_create, browser_close. Runs on the thread that serves the
// pages' calls; the window work runs on the window thread.
#include <string>

#include "client/ui/main_frame.hpp"

namespace tovik::ui {

// The answer {"ret":bool,"msg":"[ui_int]..."}; the page never sees it.
std::string run_page_operation(main_frame_t& frame, window::handle_t window,
                               const std::string& browser_name, const std::string& text);

}  // namespace tovik::ui
