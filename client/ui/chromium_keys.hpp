#pragma once
// The keys Chromium takes as its own commands in its windows: closing pages and windows, opening
// windows, pages and its own tools, reloading, saving, printing, zooming, going back and forth
// in its history. Page windows that show Chromium's own window hold them for themselves, so
// that none of them acts on the client's pages; the keys a text field needs are not among them.
#include <vector>

#include "platform/window/window_system.hpp"

namespace tovik::ui {

const std::vector<window::key_combination_t>& chromium_command_keys();

}  // namespace tovik::ui
