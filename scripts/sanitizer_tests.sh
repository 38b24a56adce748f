#!/usr/bin/env bash
# The unit tests built with the address and undefined-behaviour sanitizers ("asan"), and the
# tests of threaded code built with ThreadSanitizer ("tsan"); both when no part is named. Only
# test programs and what they need are built: the whole tree twice more would not fit CI's time.
set -euo pipefail
cd "$(dirname "$0")/.."

parts=("$@")
if [ ${#parts[@]} -eq 0 ]; then
    parts=(asan tsan)
fi
jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizers/lsan_suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=second_deadlock_stack=1:halt_on_error=1

for part in "${parts[@]}"; do
    case "$part" in
        asan)
            cmake --preset asan
            cmake --build --preset asan --target unit_tests
            ctest --preset asan -L unit -j "$jobs" --timeout 300
            ;;
        tsan)
            # Programs whose code runs threads: pools and queues, the scheduler, the control
            # channel, the page server, the traffic monitor, the event loop, the hover ball's
            # watcher, tray and hotkeys beside the window thread, and the engine's UI and pipe
            # reader threads.
            threaded=(foundation_tests net_tests player_test server_tests window_tests ui_tests
                engine_test)
            cmake --preset tsan
            cmake --build --preset tsan --target "${threaded[@]}"
            # Only the built programs' cases are known to ctest; fuzz replays are not built here.
            ctest --preset tsan -L unit -E '^fuzz_replay_' -j "$jobs" --timeout 600
            ;;
        *)
            echo "sanitizer_tests.sh: unknown part '$part' (asan, tsan)" >&2
            exit 2
            ;;
    esac
done
