#include "client/ui/work_area_placement.hpp"

#include <gtest/gtest.h>

namespace {

using window::rect_t;

TEST(WorkAreaPlacement, PlacesByLocation) {
    struct case_t {
        const char* location;
        rect_t work_area;
        rect_t expected;
    };
    const rect_t full_hd{0, 0, 1920, 1040};
    // A work area below a 40-pixel top panel and right of a 60-pixel left dock.
    const rect_t offset{60, 40, 1920, 1080};
    const case_t cases[] = {
        {"right_bottom", full_hd, {1620, 840, 1920, 1040}},
        {"right_top", full_hd, {1620, 0, 1920, 200}},
        {"left_bottom", full_hd, {0, 840, 300, 1040}},
        {"left_top", full_hd, {0, 0, 300, 200}},
        {"center", full_hd, {810, 420, 1110, 620}},
        {"Right_Bottom", full_hd, {810, 420, 1110, 620}},  // names are case-sensitive
        {"", full_hd, {810, 420, 1110, 620}},
        // Only right_bottom and left_top use the work area's edges; the others its extents.
        {"right_bottom", offset, {1620, 880, 1920, 1080}},
        {"left_top", offset, {60, 40, 360, 240}},
        {"right_top", offset, {1560, 40, 1860, 240}},
        {"left_bottom", offset, {60, 840, 360, 1040}},
        {"middle", offset, {780, 420, 1080, 620}},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(tovik::ui::place_in_work_area(c.location, 300, 200, c.work_area), c.expected)
            << c.location;
    }
}

TEST(WorkAreaPlacement, CentringTruncatesAndOversizedWindowsGoNegative) {
    const rect_t work_area{0, 0, 1001, 601};
    EXPECT_EQ(tovik::ui::place_in_work_area("x", 300, 200, work_area),
              (rect_t{350, 200, 650, 400}));
    EXPECT_EQ(tovik::ui::place_in_work_area("x", 1100, 800, {0, 0, 1000, 600}),
              (rect_t{-50, -100, 1050, 700}));
}

}  // namespace
