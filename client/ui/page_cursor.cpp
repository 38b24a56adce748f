/*
 * Keeps a page window's mouse cursor in step with the CSS cursor under the pointer. On each
 * pointer move, page_cursor_t runs a probe script in the browser's main frame. Only one probe runs
 * at a time; moves made meanwhile collapse into the latest one, which is asked once the answer
 * arrives. Answers come back on the engine's thread and are posted to the window's thread. Shared
 * state, reached through a weak pointer, tells whether the object still exists there. The window
 * cursor changes only when the CSS value differs from the one last shown.
 */
#include "client/ui/page_cursor.hpp"

#include <map>

namespace tovik::ui {
namespace {

// Strips spaces and tabs at both ends; an all-blank input gives an empty string, which later maps
// to the arrow.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    // For "  pointer ", first is 2 and the last non-blank is 8, so 7 characters give "pointer".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

window::cursor_t cursor_for_css(const std::string& css) {
    using window::cursor_t;
    static const std::map<std::string, cursor_t> shapes = {
        {"pointer", cursor_t::hand},
        {"text", cursor_t::ibeam},
        {"vertical-text", cursor_t::ibeam},
        {"wait", cursor_t::wait},
        {"progress", cursor_t::progress},
        {"crosshair", cursor_t::cross},
        {"cell", cursor_t::cross},
        {"help", cursor_t::help},
        {"move", cursor_t::move},
        {"all-scroll", cursor_t::move},
        {"grab", cursor_t::move},
        {"grabbing", cursor_t::move},
        {"ew-resize", cursor_t::size_we},
        {"col-resize", cursor_t::size_we},
        {"e-resize", cursor_t::size_we},
        {"w-resize", cursor_t::size_we},
        {"ns-resize", cursor_t::size_ns},
        {"row-resize", cursor_t::size_ns},
        {"n-resize", cursor_t::size_ns},
        {"s-resize", cursor_t::size_ns},
        {"nesw-resize", cursor_t::size_nesw},
        {"ne-resize", cursor_t::size_nesw},
        {"sw-resize", cursor_t::size_nesw},
        {"nwse-resize", cursor_t::size_nwse},
        {"nw-resize", cursor_t::size_nwse},
        {"se-resize", cursor_t::size_nwse},
        {"not-allowed", cursor_t::not_allowed},
        {"no-drop", cursor_t::not_allowed},
        {"none", cursor_t::none},
    };
    // Image cursors end with the keyword to fall back to; that is the one we can show.
    const auto comma = css.rfind(',');
    // For "url(a.png), pointer" the text after the last comma is " pointer", trimmed to "pointer",
    // giving the hand.
    const std::string keyword = trimmed(comma == std::string::npos ? css : css.substr(comma + 1));
    const auto found = shapes.find(keyword);
    // Keywords not in the table, "auto" and "default" among them, show the arrow.
    return found == shapes.end() ? cursor_t::arrow : found->second;
}

// The script answers the computed cursor unless it is 'auto'. Otherwise it answers 'text' for
// editable elements, text-like inputs, or a point inside the box of a character next to the caret
// there, and 'auto' for anything else.
std::string cursor_probe_script(int x, int y) {
    return R"((() => {
  const x = )" +
           std::to_string(x) + R"(, y = )" + std::to_string(y) + R"(;
  const e = document.elementFromPoint(x, y);
  if (!e) return 'auto';
  const css = getComputedStyle(e).cursor;
  if (css !== 'auto') return css;
  if (e.isContentEditable || e.tagName === 'TEXTAREA') return 'text';
  if (e.tagName === 'INPUT' && !['button', 'submit', 'reset', 'checkbox', 'radio', 'range',
      'color', 'file', 'image', 'hidden'].includes(e.type)) return 'text';
  const caret = document.caretRangeFromPoint(x, y);
  if (caret && caret.startContainer.nodeType === Node.TEXT_NODE) {
    const range = document.createRange();
    const length = caret.startContainer.length;
    range.setStart(caret.startContainer, Math.max(0, caret.startOffset - 1));
    range.setEnd(caret.startContainer, Math.min(length, caret.startOffset + 1));
    for (const box of range.getClientRects()) {
      if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) return 'text';
    }
  }
  return 'auto';
})())";
}

// While asking is true, next holds only the newest move and older ones are dropped; shown starts
// at "auto", so a first answer of "auto" sets nothing.
struct page_cursor_t::state_t {
    bool asking = false;
    std::optional<std::pair<engine::browser_id_t, window::point_t>> next;
    std::string shown = "auto";
};

page_cursor_t::page_cursor_t(window::window_system_t& windows, engine::engine_t& engine,
                             window::handle_t window)
    : windows_(windows), engine_(engine), window_(window), state_(std::make_shared<state_t>()) {}

page_cursor_t::~page_cursor_t() = default;

void page_cursor_t::pointer_moved(engine::browser_id_t browser, window::point_t point) {
    if (state_->asking) {
        state_->next = {browser, point};
        return;
    }
    ask(browser, point);
}

void page_cursor_t::ask(engine::browser_id_t browser, window::point_t point) {
    const engine::frame_id_t frame = engine_.main_frame(browser);
    // Without a main frame no probe starts and asking stays false, so the next move tries again.
    if (frame == 0) {
        return;
    }
    state_->asking = true;
    std::weak_ptr<state_t> weak = state_;
    window::window_system_t* windows = &windows_;
    engine_.evaluate(frame, cursor_probe_script(point.x, point.y),
                     [this, windows, weak](bool ok, const Json::Value& value) {
                         // A failed evaluation or a non-string result counts as "auto".
                         const std::string css = ok && value.isString() ? value.asString() : "auto";
                         // The answer comes on the engine's thread; this object lives on the
                         // window's, where it is gone once its state is.
                         windows->post_task([this, weak, css] {
                             // state_ goes with the object, so a failed lock means this is gone
                             // and must not be touched.
                             if (weak.lock()) {
                                 answered(css);
                             }
                         });
                     });
}

void page_cursor_t::answered(const std::string& css) {
    state_->asking = false;
    if (css != state_->shown) {
        state_->shown = css;
        windows_.set_cursor(window_, cursor_for_css(css));
    }
    // The pending move is copied out and cleared before asking, so a move that arrives during the
    // new probe replaces it.
    if (auto next = state_->next) {
        state_->next.reset();
        ask(next->first, next->second);
    }
}

}  // namespace tovik::ui
