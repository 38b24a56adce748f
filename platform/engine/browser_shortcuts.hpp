#pragma once
// Chromium takes some keys as commands of its own before the page sees them: Ctrl+W closes the
// page, Alt+Left goes back in its history, Ctrl+N opens a window nobody shows. A page window
// of ours is not a browser tab, so those keys never reach Chromium.
#include "platform/engine/engine.hpp"

namespace engine {

// True for a key (down, up or its character) of one of Chromium's page, history and window
// shortcuts.
bool is_browser_shortcut(const key_event_t& key);

}  // namespace engine
