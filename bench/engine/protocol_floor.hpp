#pragma once
// The floor of a page-to-native round trip over the DevTools pipe: a binding call answered by
// an evaluate straight from the reader thread, with no queue, dispatch or logging between.
#include <string>

#include "bench/engine/round_trip_figures.hpp"

namespace bench {

// Loads the page (which defines run() and floor_call()) in a fresh Chromium and runs the
// page's loop over floor_call. False when Chromium did not run it.
bool protocol_floor(const std::string& url, int calls, int warmup, round_trip_figures_t& figures);

}  // namespace bench
