#include "platform/engine/browser_switches.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace engine {
namespace {

// Chromium reads only the last --disable-features, so the feature joins that one's list.
void disable_feature(std::vector<std::string>& switches, const std::string& feature) {
    const std::string prefix = "--disable-features=";
    const auto last =
        std::find_if(switches.rbegin(), switches.rend(),
                     [&](const std::string& item) { return item.starts_with(prefix); });
    if (last == switches.rend()) {
        switches.push_back(prefix + feature);
    } else if (last->size() == prefix.size()) {
        *last += feature;
    } else {
        *last += "," + feature;
    }
}

}  // namespace

bool shared_memory_is_small() {
    constexpr std::uintmax_t room = 4080218931ull;  // the launcher's 3.8 GB
    std::error_code failed;
    const auto space = std::filesystem::space("/dev/shm", failed);
    return failed || space.available < room;
}

std::vector<std::string> browser_switches(bool as_root, const std::vector<std::string>& caller,
                                          bool small_shared_memory,
                                          const std::string& window_class) {
    const bool windowed = !window_class.empty();
    // Quiet and offline apart from the pages it is sent to.
    std::vector<std::string> switches{
        "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--disable-quic",
        // Pop-ups are the handler's to decide, not a blocker's.
        "--disable-popup-blocking",
        // A failed load is retried by the handler alone.
        "--disable-auto-reload",
        // The profile may be kept in memory: so is its cache,
        // which stays small.
        "--disk-cache-size=" + std::to_string(64 << 20),
        // What Debian's launcher adds that still matters here:
        // no hyperlink-auditing pings, no Cast media router.
        "--disable-pings", "--media-router=0"};
    if (windowed) {
        switches.push_back("--class=" + window_class);
        // No keyring prompt for a password store nobody uses.
        switches.push_back("--password-store=basic");
    } else {
        switches.insert(switches.begin(), "--headless");
    }
    if (as_root) {
        switches.push_back("--no-sandbox");  // Chromium refuses its sandbox as root
        if (windowed) {
            switches.push_back("--test-type");  // no bar warning of the switch above
        }
    }
    if (small_shared_memory) {
        switches.push_back("--disable-dev-shm-usage");  // shared memory in the temporary folder
    }
    switches.insert(switches.end(), caller.begin(), caller.end());
    // Chromium drops, unstarted and unreported, a navigation to the URL of one still under
    // way, even of one that failed and is committing its error page: a retry of a failed
    // load that comes that early would be lost, and with it every later retry.
    disable_feature(switches, "IgnoreDuplicateNavs");
    // The address bar's pop-up pages, which a headless browser never shows: they would start a
    // renderer of their own beside the first page's while the client starts.
    for (const char* feature : {"WebUIOmniboxPopup", "WebUIOmniboxAimPopup",
                                "WebUIOmniboxFullPopup", "PreloadTopChromeWebUI"}) {
        disable_feature(switches, feature);
    }
    // Translation offers would show as bubbles over the pages.
    disable_feature(switches, "Translate");
    if (windowed) {
        // A first window without tabs or bars; the client's pages open from it.
        switches.push_back(std::string("--app=") + keeper_page_url);
    } else {
        // A blank first page instead of the new-tab page, which would load pages of Chromium's
        // own; the engine gives it to the first browser asked for.
        switches.push_back("about:blank");
    }
    return switches;
}

}  // namespace engine
