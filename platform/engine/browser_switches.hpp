#pragma once
// The switches headless Chromium starts with: the engine's own, then the caller's.
#include <string>
#include <vector>

namespace engine {

std::vector<std::string> browser_switches(bool as_root, const std::vector<std::string>& caller);

}  // namespace engine
