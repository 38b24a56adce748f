/*
 * Renders the progress window into a fresh cairo ARGB32 surface on each call and copies its pixels
 * out as a window image, so no drawing state survives between paints. paint_progress layers the
 * background, the mark, the status text, the optional hint and close button, and finally the bar.
 * Text goes through pango in draw_text. The bar's fill and label come from progress_filled_width
 * and progress_bar_text, which are public so the same numbers can be had without painting.
 * paint_progress_icon reuses draw_mark alone on a transparent square.
 */
#include "updater/window/progress_painter.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace tovik {
namespace {

namespace layout = progress_layout;
namespace colours = progress_colours;

// Chinese status texts need a CJK face; the others follow.
constexpr const char* font_family = "Noto Sans CJK SC, Noto Sans, sans-serif";

// Splits 0xRRGGBB into its bytes, each scaled to 0..1; 0x01FEEC gives red 1/255, green 254/255,
// blue 236/255.
void set_colour(cairo_t* cr, std::uint32_t rgb, double alpha = 1.0) {
    cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                          (rgb & 0xFF) / 255.0, alpha);
}

void fill_rect(cairo_t* cr, const window::rect_t& rect) {
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_fill(cr);
}

// Traces the outline clockwise from the top-right corner, each corner a quarter arc around a
// centre inset by radius; the new sub-path keeps it from being joined by a line to any earlier
// current point. A radius above half the width or height makes the arcs cross.
void rounded_rect(cairo_t* cr, double x, double y, double width, double height, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

struct text_style_t {
    double size_pt = 9;
    bool underline = false;
    bool bold = false;
};

// Text laid out by pango in the box, vertically centred; right-aligned when asked. Returns
// the laid-out width in pixels.
int draw_text(cairo_t* cr, const std::string& text, const window::rect_t& box,
              const text_style_t& style, bool right_aligned) {
    // The unique_ptr releases the layout on every return; the font description can be freed right
    // after setting because the layout keeps its own copy.
    std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout(pango_cairo_create_layout(cr),
                                                                   g_object_unref);
    PangoFontDescription* font = pango_font_description_from_string(font_family);
    // Pango sizes are points times PANGO_SCALE: 9.5 pt becomes 9728.
    pango_font_description_set_size(font, static_cast<int>(style.size_pt * PANGO_SCALE));
    pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    // The length is the UTF-8 byte count, so multibyte text such as the Chinese status is passed
    // whole.
    pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
    if (style.underline) {
        // The attribute's default range covers the whole text; the layout holds its own reference,
        // so the list is released here.
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout.get(), attributes);
        pango_attr_list_unref(attributes);
    }
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout.get(), &width, &height);
    double x = right_aligned ? box.right - width : box.left;
    // Centred by the laid-out pixel height: a 19-pixel box with 15-pixel text starts 2 pixels
    // below its top.
    cairo_move_to(cr, x, box.top + (box.height() - height) / 2.0);
    pango_cairo_show_layout(cr, layout.get());
    return width;
}

// A deep blue panel with a soft light from the upper left and a thin accent line.
void draw_background(cairo_t* cr) {
    // The gradient runs diagonally from the top-left corner, lighter, to the bottom-right, darker.
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, layout::width, layout::height);
    cairo_pattern_add_color_stop_rgb(shade, 0, 0x1C / 255.0, 0x24 / 255.0, 0x45 / 255.0);
    cairo_pattern_add_color_stop_rgb(shade, 1, 0x0B / 255.0, 0x0E / 255.0, 0x1C / 255.0);
    cairo_set_source(cr, shade);
    cairo_paint(cr);
    cairo_pattern_destroy(shade);
    set_colour(cr, colours::bar_fill, 0.35);
    cairo_rectangle(cr, 0, layout::height - 2, layout::width, 2);
    cairo_fill(cr);
}

// The product's mark: a rounded cyan tile with a play arrow, drawn in the box with the
// arrow scaled to the tile's height. It stands left of the status and is the window's icon.
void draw_mark(cairo_t* cr, double left, double top, double width, double height) {
    // Every measure scales with height/17. In the window the tile is 22 × 17, so the unit is 1: a
    // 4-pixel corner radius and an arrow 10 pixels high and 8.5 wide. At the 32-pixel icon the
    // unit is about 1.88.
    const double unit = height / 17.0;
    set_colour(cr, colours::bar_fill);
    rounded_rect(cr, left, top, width, height, 4 * unit);
    cairo_fill(cr);
    set_colour(cr, colours::bar_background);
    const double cx = left + width / 2;
    const double cy = top + height / 2;
    cairo_move_to(cr, cx - 3.5 * unit, cy - 5 * unit);
    cairo_line_to(cr, cx + 5 * unit, cy);
    cairo_line_to(cr, cx - 3.5 * unit, cy + 5 * unit);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void draw_decoration(cairo_t* cr) {
    // One pixel is trimmed at the top and at the bottom, so the 19-pixel box gives the 17-pixel
    // tile that draw_mark's unit is based on.
    const window::rect_t& box = layout::decoration;
    draw_mark(cr, box.left, box.top + 1, box.width(), box.height() - 2);
}

// The surface's pixels, premultiplied ARGB as cairo keeps them.
window::image_t image_of(cairo_surface_t* surface) {
    // The flush makes pending drawing visible in the data before it is read. Rows are copied one
    // by one because cairo's stride may exceed the width × 4 bytes that one row of pixels takes.
    cairo_surface_flush(surface);
    window::image_t image;
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < image.height; ++row) {
        std::memcpy(image.pixels.data() + static_cast<std::size_t>(row) * image.width,
                    data + static_cast<std::size_t>(row) * stride,
                    static_cast<std::size_t>(image.width) * 4);
    }
    return image;
}

// A round button with a cross; lighter under the mouse, red while pressed.
void draw_close_button(cairo_t* cr, button_state_t state) {
    const window::rect_t& box = layout::close_button;
    double cx = box.left + box.width() / 2.0;
    double cy = box.top + box.height() / 2.0;
    // The half-pixel inset keeps the antialiased edge inside the box; the 19 × 19 box gives a
    // radius of 9.
    double radius = std::min(box.width(), box.height()) / 2.0 - 0.5;
    std::uint32_t face = state == button_state_t::pressed ? 0xC8323C
                         : state == button_state_t::hover ? 0x4A5578
                                                          : 0x2C3452;
    set_colour(cr, face);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_fill(cr);
    // The cross is slightly transparent when idle and fully white on hover or press.
    set_colour(cr, 0xFFFFFF, state == button_state_t::normal ? 0.75 : 1.0);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Each arm reaches 0.42 of the radius along both axes, about 3.8 pixels for a radius of 9.
    double arm = radius * 0.42;
    cairo_move_to(cr, cx - arm, cy - arm);
    cairo_line_to(cr, cx + arm, cy + arm);
    cairo_move_to(cr, cx + arm, cy - arm);
    cairo_line_to(cr, cx - arm, cy + arm);
    cairo_stroke(cr);
}

void draw_bar(cairo_t* cr, const progress_view_t& view) {
    const window::rect_t& bar = layout::bar;
    // save and restore undo both clips below, so nothing painted after the bar is cut to it.
    cairo_save(cr);
    // The bar's own rounded outline, one pixel lower at the top.
    rounded_rect(cr, bar.left, bar.top + 1, bar.width(), bar.height() - 1, 3);
    cairo_clip(cr);
    set_colour(cr, colours::bar_background);
    fill_rect(cr, bar);
    int filled = progress_filled_width(view);
    if (filled > 0) {
        // The filled part starts at the bar's left edge and takes its full height.
        window::rect_t part = window::rect_t::from_size(bar.left, bar.top, filled, bar.height());
        set_colour(cr, view.failed ? colours::bar_failed : colours::bar_fill);
        fill_rect(cr, part);
        std::string text = progress_bar_text(view);
        if (!text.empty()) {
            // Right-aligned in the filled part and clipped to it.
            cairo_rectangle(cr, part.left, part.top, part.width(), part.height());
            cairo_clip(cr);
            set_colour(cr, colours::bar_background);
            // The right edge is pulled in 2 pixels so the bold 8 pt label does not touch the end
            // of the fill. Dark text on the fill, clipped to it, so a label wider than the fill is
            // cut.
            draw_text(cr, text, window::rect_t{part.left, part.top, part.right - 2, part.bottom},
                      {8, false, true}, true);
        }
    }
    cairo_restore(cr);
}

}  // namespace

int progress_filled_width(const progress_view_t& view) {
    // An empty or inverted range fills nothing, which also keeps the division below away from
    // zero.
    if (view.minimum >= view.maximum) {
        return 0;
    }
    // Clamping keeps out-of-range positions from giving negative or over-full widths. With the
    // range 0..200 and position 50, 0.25 × 550 is truncated to 137 pixels.
    std::uint32_t position = std::clamp(view.position, view.minimum, view.maximum);
    double fraction = static_cast<double>(position - view.minimum) / (view.maximum - view.minimum);
    return static_cast<int>(fraction * layout::bar.width());
}

std::string progress_bar_text(const progress_view_t& view) {
    if (!view.show_text || view.minimum >= view.maximum) {
        return {};
    }
    if (!view.custom_text.empty()) {
        return view.custom_text;
    }
    std::uint32_t position = std::clamp(view.position, view.minimum, view.maximum);
    // Widened to 64 bits before multiplying by 100, so ranges near the 32-bit limit cannot
    // overflow; the division rounds down, so 199 of 200 shows 99%.
    return std::to_string(static_cast<std::uint64_t>(position - view.minimum) * 100 /
                          (view.maximum - view.minimum)) +
           "%";
}

window::image_t paint_progress(const progress_view_t& view) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, layout::width, layout::height);
    cairo_t* cr = cairo_create(surface);
    draw_background(cr);
    draw_decoration(cr);
    set_colour(cr, 0xFFFFFF);
    draw_text(cr, view.status, layout::status, {9.5, false, false}, false);
    if (view.hint_visible) {
        set_colour(cr, view.hint_hover ? colours::hint_hover : colours::hint);
        draw_text(cr, "请前往官方网站下载最新安装包", layout::hint, {9, true, false}, false);
    }
    if (view.close_visible) {
        draw_close_button(cr, view.close_state);
    }
    draw_bar(cr, view);
    // The context is destroyed first; the surface lives on until its pixels are copied.
    cairo_destroy(cr);
    window::image_t image = image_of(surface);
    cairo_surface_destroy(surface);
    return image;
}

window::image_t paint_progress_icon(int size) {
    // Nothing paints the background, so outside the rounded tile the new surface keeps its initial
    // transparent pixels.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    draw_mark(cr, 0, 0, size, size);
    cairo_destroy(cr);
    window::image_t image = image_of(surface);
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace tovik
