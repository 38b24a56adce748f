#pragma once
// The switches headless Chromium starts with: the engine's own, then the caller's.
#include <string>
#include <vector>

namespace engine {

// small_shared_memory: /dev/shm has less room than Chromium may need for its shared memory.
std::vector<std::string> browser_switches(bool as_root, const std::vector<std::string>& caller,
                                          bool small_shared_memory);

// Debian's launcher gives Chromium --disable-dev-shm-usage below this room in /dev/shm; the
// engine starts Chromium without the launcher and keeps that rule.
bool shared_memory_is_small();

}  // namespace engine
