#!/usr/bin/env bash
# The unit tests built with the address and undefined-behaviour sanitizers, and the tests of
# threaded code built with ThreadSanitizer. Only test programs and what they need are built:
# the whole tree twice more would not fit CI's time.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

cmake --preset asan
cmake --build --preset asan --target unit_tests
ctest --preset asan -L unit -j "$jobs" --timeout 300

# Programs whose code runs threads: pools and queues, the scheduler, the control channel, the
# page server, the traffic monitor, the event loop.
threaded=(foundation_tests net_tests player_test server_tests window_tests)
cmake --preset tsan
cmake --build --preset tsan --target "${threaded[@]}"
# Only the built programs' cases are known to ctest; fuzz replays are not built here.
ctest --preset tsan -L unit -E '^fuzz_replay_' -j "$jobs" --timeout 600
