/*
 * Implements the backend-independent parts of window_system_t: building posted-message and timer
 * events, and picking monitors from the backend's monitors() list. monitor_from_point takes the
 * monitor nearest the point and primary_monitor the flagged one; both fall back to one monitor
 * built from desktop_rect when the list is empty, and screen_size and work_area read the primary.
 */
#include "platform/window/window_system.hpp"

#include <algorithm>
#include <limits>

namespace window {
namespace {

// Squared distance from the point to the nearest pixel of the rectangle.
long long distance_squared(const rect_t& rect, point_t point) {
    // Right and bottom are exclusive, so the last pixel is right - 1: with left 0 and right 100, x
    // = 105 gives dx 6, and a point inside gives 0.
    const long long dx = point.x < rect.left     ? rect.left - point.x
                         : point.x >= rect.right ? point.x - (rect.right - 1)
                                                 : 0;
    const long long dy = point.y < rect.top       ? rect.top - point.y
                         : point.y >= rect.bottom ? point.y - (rect.bottom - 1)
                                                  : 0;
    return dx * dx + dy * dy;
}

}  // namespace

event_t message_event(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam) {
    event_t event;
    event.kind = event_kind_t::message;
    event.message = message;
    event.wparam = wparam;
    event.lparam = lparam;
    return event;
}

event_t timer_event(std::uint32_t id) {
    event_t event;
    event.kind = event_kind_t::timer;
    event.id = id;
    return event;
}

monitor_t window_system_t::monitor_from_point(point_t point) const {
    const auto all = monitors();
    if (all.empty()) {
        // An empty name and the whole desktop as both rectangle and work area, marked primary.
        return {"", desktop_rect(), desktop_rect(), true};
    }
    // A containing monitor scores 0; min_element keeps the first of equal distances, so the
    // earlier monitor in the list wins ties.
    const auto nearest =
        std::min_element(all.begin(), all.end(), [&](const auto& a, const auto& b) {
            return distance_squared(a.rect, point) < distance_squared(b.rect, point);
        });
    return *nearest;
}

monitor_t window_system_t::primary_monitor() const {
    const auto all = monitors();
    for (const auto& monitor : all) {
        if (monitor.primary) {
            return monitor;
        }
    }
    // Without a monitor flagged primary, the first one listed serves.
    if (!all.empty()) {
        return all.front();
    }
    return {"", desktop_rect(), desktop_rect(), true};
}

extent_t window_system_t::screen_size() const {
    const auto rect = primary_monitor().rect;
    return {rect.width(), rect.height()};
}

rect_t window_system_t::work_area() const {
    return primary_monitor().work_area;
}

}  // namespace window
