/*
 * Measures and draws UI text through one helper that builds a pango layout for a cairo context,
 * using the fixed UI font and optional word wrapping. Measuring creates a throwaway 1x1 image
 * surface only to have a context, so it needs no window.
 */
#include "platform/window/cairo_text.hpp"

#include <pango/pangocairo.h>

#include <memory>

namespace window {
namespace {

constexpr const char* ui_font = "Sans 10";

struct layout_deleter_t {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};

std::unique_ptr<PangoLayout, layout_deleter_t> make_layout(cairo_t* cairo, const std::string& text,
                                                           int wrap_width) {
    // The unique_ptr drops the layout's reference when it leaves scope, for both callers.
    std::unique_ptr<PangoLayout, layout_deleter_t> layout(pango_cairo_create_layout(cairo));
    PangoFontDescription* font = pango_font_description_from_string(ui_font);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    if (wrap_width > 0) {
        // Pango widths are in pango units: wrap_width 200 becomes 200 * PANGO_SCALE (1024), which
        // is 204800.
        pango_layout_set_width(layout.get(), wrap_width * PANGO_SCALE);
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
    return layout;
}

}  // namespace

extent_t measure_text(const std::string& text, int wrap_width) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cairo = cairo_create(surface);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(make_layout(cairo, text, wrap_width).get(), &width, &height);
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    return {width, height};
}

void draw_text(cairo_t* cairo, const std::string& text, double x, double y, int wrap_width) {
    auto layout = make_layout(cairo, text, wrap_width);
    cairo_move_to(cairo, x, y);
    pango_cairo_show_layout(cairo, layout.get());
}

}  // namespace window
