/*
 * Checks the pixels that paint_progress draws for a progress view: the bar's fill and its
 * percentage label, the failed colours, the close button in its three states, the link hint, the
 * status texts and the window icon. Helpers read colours straight from the image's row-major pixel
 * array and mask off the top byte, so only red, green and blue are compared. The parameterised
 * cases also pin progress_filled_width and progress_bar_text, whose results decide where the fill
 * ends and where the label stands.
 */
#include "updater/window/progress_painter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

namespace layout = tovik::progress_layout;
namespace colours = tovik::progress_colours;

std::uint32_t rgb_at(const window::image_t& image, int x, int y) {
    // The offset is y rows of image.width pixels plus x; the mask drops the top byte, which the
    // icon test reads as alpha with >> 24.
    return image.pixels[static_cast<std::size_t>(y) * image.width + x] & 0xFFFFFF;
}

int bar_middle() {
    // Row halfway down the bar, rounded down when the bar's height is odd.
    return layout::bar.top + layout::bar.height() / 2;
}

// Pixels of the bar's middle rows in [from, to) that are neither fill nor background: text.
// The rounded ends are left out.
int text_pixels(const window::image_t& image, int from, int to, std::uint32_t fill) {
    // The 4 pixels at each end are clipped so the rounded corners, whose pixels need not be pure
    // fill or background, never count as text.
    from = std::max(from, layout::bar.left + 4);
    to = std::min(to, layout::bar.right - 4);
    int count = 0;
    // Rows start 2 below the bar's top and stop 1 above its bottom, so the edge rows are left out.
    for (int y = layout::bar.top + 2; y < layout::bar.bottom - 1; ++y) {
        for (int x = from; x < to; ++x) {
            std::uint32_t rgb = rgb_at(image, x, y);
            count += rgb != fill && rgb != colours::bar_background ? 1 : 0;
        }
    }
    return count;
}

// One bar case: the progress triple going in, and the expected filled width in pixels and label
// text coming out.
struct fill_case_t {
    std::uint32_t position;
    std::uint32_t minimum;
    std::uint32_t maximum;
    int filled;
    std::string text;
};

class ProgressBar : public testing::TestWithParam<fill_case_t> {};

TEST_P(ProgressBar, FillsItsShareFromTheLeft) {
    tovik::progress_view_t view;
    view.position = GetParam().position;
    view.minimum = GetParam().minimum;
    view.maximum = GetParam().maximum;
    // The cases make the full bar 550 pixels wide: 50 of 100 and 6 of 12 both fill 275, and 4 of
    // 12 fills 550 * 4 / 12 = 183.33, cut down to 183 with the label 33%.
    EXPECT_EQ(tovik::progress_filled_width(view), GetParam().filled);
    EXPECT_EQ(tovik::progress_bar_text(view), GetParam().text);
    auto image = tovik::paint_progress(view);
    const int end = layout::bar.left + GetParam().filled;
    for (int x = layout::bar.left + 4; x < layout::bar.right - 4; ++x) {
        // The 40 pixels just left of the fill's end are skipped because the label is drawn there;
        // everywhere else the sampled row must be pure fill left of the end and pure background
        // from the end on.
        if (x < end - 40 || x >= end) {
            EXPECT_EQ(rgb_at(image, x, bar_middle() - 5),
                      x < end ? colours::bar_fill : colours::bar_background)
                << "x " << x;
        }
    }
    // the percentage stands right-aligned at the end of the filled part, never beyond it
    EXPECT_EQ(text_pixels(image, end, layout::bar.right, colours::bar_fill), 0);
    // Only a fill of at least 60 pixels is checked for the label's place: more than 10 text pixels
    // in its last 40 pixels and none further left than 60 before the end; the 0% case fills
    // nothing and skips this.
    if (GetParam().filled >= 60) {
        EXPECT_GT(text_pixels(image, end - 40, end, colours::bar_fill), 10);
        EXPECT_EQ(text_pixels(image, layout::bar.left, end - 60, colours::bar_fill), 0);
    }
}

// The last two cases have an empty range (minimum equal to maximum) and a reversed one (minimum
// above maximum); both fill nothing and have no label, while 20 of 12 is held at the full 550 and
// 100%.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressBar,
    testing::Values(fill_case_t{0, 0, 100, 0, "0%"}, fill_case_t{50, 0, 100, 275, "50%"},
                    fill_case_t{6, 0, 12, 275, "50%"}, fill_case_t{4, 0, 12, 183, "33%"},
                    fill_case_t{12, 0, 12, 550, "100%"}, fill_case_t{20, 0, 12, 550, "100%"},
                    fill_case_t{7, 7, 7, 0, ""}, fill_case_t{3, 5, 2, 0, ""}));

TEST(ProgressPainter, AFailedRunShowsAGreyBarTheCloseButtonAndTheHint) {
    tovik::progress_view_t view;
    view.position = 4;
    view.maximum = 12;
    auto running = tovik::paint_progress(view);
    view.failed = true;
    view.status = "升级失败！";
    view.close_visible = true;
    view.hint_visible = true;
    auto failed = tovik::paint_progress(view);
    // The same 4-of-12 view is painted running and then failed, so one pixel near the bar's left
    // end shows the fill changing from the running colour to the failed colour.
    EXPECT_EQ(rgb_at(running, layout::bar.left + 20, bar_middle() - 5), colours::bar_fill);
    EXPECT_EQ(rgb_at(failed, layout::bar.left + 20, bar_middle() - 5), colours::bar_failed);
    // The range ends at 183, the fill's end for 4 of 12, so this finds the label drawn on the
    // failed fill.
    EXPECT_GT(
        text_pixels(failed, layout::bar.left + 130, layout::bar.left + 183, colours::bar_failed),
        10);
    // Only the failed painting has the close button, so more than 100 pixels of its box must
    // differ between the two images.
    int changed_close = 0;
    for (int y = layout::close_button.top; y < layout::close_button.bottom; ++y) {
        for (int x = layout::close_button.left; x < layout::close_button.right; ++x) {
            changed_close += rgb_at(running, x, y) != rgb_at(failed, x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(changed_close, 100);
    int hint_pixels = 0;
    for (int y = layout::hint.top; y < layout::hint.bottom; ++y) {
        for (int x = layout::hint.left + 30; x < layout::hint.right; ++x) {
            // the link's cyan, as drawn over the background
            std::uint32_t rgb = rgb_at(failed, x, y);
            // A pixel counts when its green is above 0x80 and its red below 0x40; the first 30
            // pixels of the hint box are left out of the count.
            hint_pixels += ((rgb >> 8) & 0xFF) > 0x80 && (rgb >> 16) < 0x40 ? 1 : 0;
        }
    }
    EXPECT_GT(hint_pixels, 50);
}

TEST(ProgressPainter, TheCloseButtonShowsHoverAndPress) {
    tovik::progress_view_t view;
    view.close_visible = true;
    // A point 3 pixels inside the button's left edge and halfway down, painted once per state; the
    // three colours must all differ from one another.
    const int x = layout::close_button.left + 3;
    const int y = layout::close_button.top + layout::close_button.height() / 2;
    std::uint32_t normal = rgb_at(tovik::paint_progress(view), x, y);
    view.close_state = tovik::button_state_t::hover;
    std::uint32_t hover = rgb_at(tovik::paint_progress(view), x, y);
    view.close_state = tovik::button_state_t::pressed;
    std::uint32_t pressed = rgb_at(tovik::paint_progress(view), x, y);
    EXPECT_NE(normal, hover);
    EXPECT_NE(hover, pressed);
    EXPECT_NE(normal, pressed);
}

TEST(ProgressPainter, StatusTextsAreDrawnInTheirBox) {
    // Each text leaves light pixels in the status box, and different texts differ there.
    std::vector<std::vector<std::uint32_t>> boxes;
    for (const char* status : {"正在启动...", "正在更新...", "更新完成！", "升级失败！"}) {
        tovik::progress_view_t view;
        view.status = status;
        auto image = tovik::paint_progress(view);
        std::vector<std::uint32_t> box;
        int light = 0;
        for (int y = layout::status.top; y < layout::status.bottom; ++y) {
            for (int x = layout::status.left; x < layout::status.right; ++x) {
                box.push_back(rgb_at(image, x, y));
                // The low byte is blue; a pixel counts as light when that byte is above 0xC0.
                light += (rgb_at(image, x, y) & 0xFF) > 0xC0 ? 1 : 0;
            }
        }
        EXPECT_GT(light, 30) << status;
        boxes.push_back(box);
    }
    // Comparing every pair of boxes shows that each status paints its own pixels, not one fixed
    // image.
    for (std::size_t a = 0; a < boxes.size(); ++a) {
        for (std::size_t b = a + 1; b < boxes.size(); ++b) {
            EXPECT_NE(boxes[a], boxes[b]);
        }
    }
}

TEST(ProgressPainter, TheIconIsTheMarkOnATransparentGround) {
    const int size = 32;
    auto icon = tovik::paint_progress_icon(size);
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    ASSERT_EQ(icon.pixels.size(), static_cast<std::size_t>(size * size));
    // the rounded corner is clear, the tile opaque cyan, the arrow at its centre dark
    EXPECT_EQ(icon.pixels[0] >> 24, 0u);
    EXPECT_EQ(icon.pixels[static_cast<std::size_t>(size) * size - 1] >> 24, 0u);
    // Two rows down at the middle column lies on the tile, away from the corners.
    EXPECT_EQ(icon.pixels[static_cast<std::size_t>(2) * size + size / 2],
              0xFF000000u | colours::bar_fill);
    EXPECT_EQ(icon.pixels[static_cast<std::size_t>(size / 2) * size + size / 2],
              0xFF000000u | colours::bar_background);
}

}  // namespace
