/*
 * Answers three display commands as JSON result strings built from injected display facts. The fps
 * and mode queries test the devices against fixed candidate lists with a tolerance of under 5 on
 * each compared number, and they report the candidate values rather than what the driver gave. The
 * monitor query reports the size of the monitor under the cursor.
 */
#include "client/display/display_commands.hpp"

#include <cstdlib>

#include "client/api/result_envelope.hpp"
#include "foundation/json_text.hpp"
#include "foundation/log_format.hpp"

namespace tovik {
namespace {

constexpr int refresh_candidates[] = {90, 120, 144};
constexpr int rate_candidates[] = {60, 90, 120, 144};
constexpr window::extent_t resolution_candidates[] = {{1920, 1080}, {2560, 1440}, {2560, 1080}};
// Present in every answer, ahead of what the displays offer.
constexpr window::display_mode_t fixed_first_entry{1920, 1080, 30};
// Logged as the index of a device's current settings, ahead of listed modes 0, 1, 2 and on.
constexpr int current_settings_index = -1;

// Driver numbers are close, not exact: 143 Hz is a 144 Hz display.
bool matches(int value, int candidate) {
    return std::abs(value - candidate) < 5;
}

Json::Value entry(const window::display_mode_t& mode, bool is_current) {
    Json::Value value(Json::objectValue);
    value["w"] = mode.width;
    value["h"] = mode.height;
    value["fps"] = mode.refresh_hz;
    value["is_current"] = is_current;
    return value;
}

}  // namespace

display_commands_t::display_commands_t(logger::log_fn_t log, display_facts_t facts)
    : log_(std::move(log)), facts_(std::move(facts)) {}

// Every candidate appears, false unless some device's current rate is within 4 of it; a device
// without current settings is logged and skipped.
std::string display_commands_t::get_support_fps(const std::string&) {
    Json::Value result(Json::objectValue);
    for (int candidate : refresh_candidates) {
        result[std::to_string(candidate)] = false;
    }
    for (const auto& device : facts_.devices()) {
        if (!device.current) {
            log_format(log_, logger::level_t::debug, "Failed to get display settings for %s",
                       device.name);
            continue;
        }
        for (int candidate : refresh_candidates) {
            if (matches(device.current->refresh_hz, candidate)) {
                result[std::to_string(candidate)] = true;
            }
        }
        log_format(log_, logger::level_t::debug, "get display settings for %s, rate: %d",
                   device.name, device.current->refresh_hz);
    }
    log_format(log_, logger::level_t::info, "fps result: %s", to_compact_json(result));
    return make_result(0, "success", result, false);
}

std::string display_commands_t::get_support_w_h_fps(const std::string&) {
    Json::Value result(Json::arrayValue);
    // The fixed entry is always first and always marked current, whatever the displays offer.
    result.append(entry(fixed_first_entry, true));
    const auto devices = facts_.devices();
    // Resolutions are the outer loop and rates the inner one, so at most 12 entries follow the
    // fixed one, in that order.
    for (const auto& resolution : resolution_candidates) {
        for (int rate : rate_candidates) {
            const window::display_mode_t wanted{resolution.width, resolution.height, rate};
            // The first record that matches, current settings before listed modes, device by
            // device; the rest is not looked at for this pair.
            const auto scan = [&](const window::display_mode_t& mode, int index,
                                  const std::string& device) {
                log_format(log_, logger::level_t::debug,
                           "scan display settings[%d] for %s, w: %d, h:%d, fps:%d", index, device,
                           mode.width, mode.height, mode.refresh_hz);
                return matches(mode.width, wanted.width) && matches(mode.height, wanted.height) &&
                       matches(mode.refresh_hz, wanted.refresh_hz);
            };
            bool found = false;
            for (const auto& device : devices) {
                // A match on current settings gives an entry marked current and ends the device
                // loop at once; a device currently at 2560x1440 and 143 Hz yields {2560, 1440,
                // 144, current}.
                if (device.current && scan(*device.current, current_settings_index, device.name)) {
                    result.append(entry(wanted, true));
                    found = true;
                    break;
                }
                // Otherwise the device's listed modes are scanned until one matches, and a later
                // device is tried only when none of this one's did.
                for (std::size_t i = 0; !found && i < device.modes.size(); ++i) {
                    if (scan(device.modes[i], static_cast<int>(i), device.name)) {
                        result.append(entry(wanted, false));
                        found = true;
                    }
                }
                if (found) {
                    break;
                }
            }
        }
    }
    log_format(log_, logger::level_t::info, "display support: %s", to_compact_json(result));
    return make_result(0, "success", result, false);
}

// The params text is ignored here and in the other two commands.
std::string display_commands_t::get_sys_resolution_ratio(const std::string&) {
    const window::rect_t monitor = facts_.cursor_monitor();
    Json::Value size(Json::objectValue);
    size["w"] = monitor.width();
    size["h"] = monitor.height();
    return make_result(0, "", size, false);
}

}  // namespace tovik
