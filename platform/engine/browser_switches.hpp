#pragma once
// The switches Chromium starts with: the engine's own, then the caller's.
#include <string>
#include <vector>

namespace engine {

// The page Chromium opens first when it has windows: it stays out of sight, keeps the browser
// running while no page of the client's is open (Chromium quits with its last window) and
// opens the client's pages as windows without bars.
inline constexpr const char* keeper_page_url = "data:text/html,<title>skivora</title>";

// small_shared_memory: /dev/shm has less room than Chromium may need for its shared memory.
// An empty window_class starts Chromium headless; otherwise it shows its pages in windows of
// that class, starting with the keeper page.
std::vector<std::string> browser_switches(bool as_root, const std::vector<std::string>& caller,
                                          bool small_shared_memory,
                                          const std::string& window_class = {});

// Debian's launcher gives Chromium --disable-dev-shm-usage below this room in /dev/shm; the
// engine starts Chromium without the launcher and keeps that rule.
bool shared_memory_is_small();

}  // namespace engine
