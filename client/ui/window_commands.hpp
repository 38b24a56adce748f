#pragma once
// The page-window commands (pop_wnd, close_pop_wnd, show_pop_wnd, hide_pop_wnd, show_minsized,
// show_maxsized, show_restore, drag_wnd, to_browser, query_index_url, lock_screen,
// unlock_screen) for the
// command table. They run on the thread that serves commands and do their work on the window
// thread.
#include "client/api/command_table.hpp"
#include "client/ui/main_frame.hpp"

namespace tovik::ui {

outside_commands_t window_commands(main_frame_t& frame);

}  // namespace tovik::ui
