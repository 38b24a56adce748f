/*
 * Runs JSON page operations through `run_page_operation` against a `main_frame_t` that uses a
 * headless window system and a fake engine. Answers are JSON strings whose `msg` starts with
 * `[ui_int]`. The fixture's callables record the names of created and closed browsers, so tests
 * can check which pages opened or closed. The tests cover showing, hiding, moving, drag zones, and
 * creating and closing named offscreen pages.
 */
#include "client/ui/page_operations.hpp"

#include <gtest/gtest.h>

#include "tests/ui/page_fixture.hpp"

namespace {

using tovik::ui::run_page_operation;
using window::rect_t;

class PageOperations : public ::testing::Test, protected testing_support::page_fixture_t {
protected:
    // `frame` is declared after `created` and `closed`, so both vectors exist before `frame`'s
    // callables can push into them.
    PageOperations() : frame(windows, engine, callables()) {}

    tovik::ui::main_frame_callables_t callables() {
        tovik::ui::main_frame_callables_t callables;
        callables.log = [](logger::level_t, const std::string&) {};
        // Records only the page name and never calls the completion callback with a browser id.
        callables.create_browser =
            [this](const std::string& name, const std::string&, window::handle_t, window::extent_t,
                   std::function<void(engine::browser_id_t)>) { created.push_back(name); };
        callables.close_browser = [this](const std::string& name) { closed.push_back(name); };
        callables.publish_main_window = [](window::handle_t) {};
        callables.lock_enabled = [] { return true; };
        return callables;
    }

    std::string op(window::handle_t window, const std::string& text) {
        return run_page_operation(frame, window, "ball", text);
    }

    window::handle_t offscreen_page(const std::string& name) {
        return frame.open_offscreen_page(name, "http://127.0.0.1/p.html",
                                         rect_t::from_size(10, 10, 200, 100));
    }

    std::vector<std::string> created;
    std::vector<std::string> closed;
    tovik::ui::main_frame_t frame;
};

// The reply every successful operation returns.
constexpr const char* ok = R"({"ret":true,"msg":"[ui_int]"})";

TEST_F(PageOperations, ShowHideAndSetRectActOnTheCallersWindow) {
    const window::handle_t window = offscreen_page("ball");
    EXPECT_EQ(op(window, R"({"op":"hide"})"), ok);
    EXPECT_FALSE(windows.is_visible(window));
    EXPECT_EQ(op(window, R"({"op":"show"})"), ok);
    EXPECT_TRUE(windows.is_visible(window));

    // `param` gives x, y, w and h; a negative x is accepted, and the rect matches `from_size(-20,
    // 30, 320, 240)`.
    EXPECT_EQ(op(window, R"({"op":"set_rect","param":{"x":-20,"y":30,"w":320,"h":240}})"), ok);
    EXPECT_EQ(windows.window_rect(window), rect_t::from_size(-20, 30, 320, 240));
}

TEST_F(PageOperations, FailuresChangeNothing) {
    const window::handle_t window = offscreen_page("ball");
    const rect_t before = windows.window_rect(window);
    struct case_t {
        window::handle_t window;
        const char* text;
        const char* answer;
    };
    // An unknown op and text that is not JSON give `failed`, and handle 0 gives `win_h is null`. A
    // negative width and a non-number x are only checked for the failure prefix. A handle with no
    // window gives the move failure message.
    const case_t cases[] = {
        {window, R"({"op":"explode"})", R"({"ret":false,"msg":"[ui_int]failed"})"},
        {window, "not json", R"({"ret":false,"msg":"[ui_int]failed"})"},
        {0, R"({"op":"hide"})", R"({"ret":false,"msg":"[ui_int]win_h is null"})"},
        {window, R"({"op":"set_rect","param":{"x":0,"y":0,"w":-5,"h":10}})", nullptr},
        {window, R"({"op":"set_rect","param":{"x":"left","y":0,"w":5,"h":10}})", nullptr},
        {0x7fffffff, R"({"op":"set_rect","param":{"x":0,"y":0,"w":5,"h":10}})",
         R"({"ret":false,"msg":"[ui_int]move wind faile"})"},
    };
    for (const case_t& c : cases) {
        const std::string answer = op(c.window, c.text);
        if (c.answer != nullptr) {
            EXPECT_EQ(answer, c.answer) << c.text;
        } else {
            // `rfind` from position 0 returns 0 only when the answer starts with the prefix.
            EXPECT_EQ(answer.rfind(R"({"ret":false,"msg":"[ui_int])", 0), 0u) << answer;
        }
        // After every failed case the window keeps its rect and stays visible.
        EXPECT_EQ(windows.window_rect(window), before) << c.text;
        EXPECT_TRUE(windows.is_visible(window)) << c.text;
    }
}

TEST_F(PageOperations, DragZonesOnlyForOffscreenPages) {
    const window::handle_t window = offscreen_page("ball");
    EXPECT_EQ(op(window, R"({"op":"set_drage_zone","param":{"x":5,"y":6,"w":50,"h":20}})"), ok);
    // The zone arrives as x,y,w,h and is stored as edges: left 5, top 6, right 5+50=55 and bottom
    // 6+20=26.
    EXPECT_EQ(frame.find_page(window)->drag_zone(), (rect_t{5, 6, 55, 26}));

    tovik::ui::page_request_t windowed;
    windowed.wnd_id = "shop";
    windowed.width = 300;
    windowed.height = 200;
    // `pop_wnd` opens a windowed page, whose drag zone is saved as `strip` so the refused request
    // can be shown to leave it alone.
    frame.pop_wnd(windowed);
    const window::handle_t shop = frame.find_page_window("shop");
    const rect_t strip = frame.find_page(shop)->drag_zone();
    EXPECT_EQ(op(shop, R"({"op":"set_drage_zone","param":{"x":5,"y":6,"w":50,"h":20}})"),
              R"({"ret":false,"msg":"[ui_int]win_h not found"})");
    EXPECT_EQ(frame.find_page(shop)->drag_zone(), strip);
}

// The first page is named "ball" by `offscreen_page`, which is why `created` begins with it.
TEST_F(PageOperations, BrowserCreateOpensANamedOffscreenPageAndASecondOfTheNameKeepsTheFirst) {
    const window::handle_t caller = offscreen_page("ball");
    const std::string create =
        R"({"op":"browser_create","param":{"x":1,"y":2,"w":30,"h":40,"url":"u","name":"pop"}})";
    EXPECT_EQ(op(caller, create), ok);
    const window::handle_t first = frame.find_page_window("pop");
    ASSERT_NE(first, 0u);
    // x 1, y 2, w 30 and h 40 give the edges 1, 2, 31 and 42.
    EXPECT_EQ(windows.window_rect(first), (rect_t{1, 2, 31, 42}));
    EXPECT_TRUE(windows.is_visible(first));

    // The same name again opens a new window and the name now reaches that one; the first stays
    // open.
    EXPECT_EQ(op(caller, create), ok);
    const window::handle_t second = frame.find_page_window("pop");
    EXPECT_NE(second, first);
    EXPECT_TRUE(windows.exists(first));  // open, but no longer reached by name
    EXPECT_EQ(created, (std::vector<std::string>{"ball", "pop", "pop"}));
}

TEST_F(PageOperations, BrowserCloseForgetsTheNameThenDestroysTheWindow) {
    const window::handle_t window = offscreen_page("ball");
    // Closing calls `close_browser` with the page name, destroys the window and clears the name,
    // so the lookup returns 0.
    EXPECT_EQ(op(window, R"({"op":"browser_close"})"), ok);
    EXPECT_EQ(closed, std::vector<std::string>{"ball"});
    EXPECT_FALSE(windows.exists(window));
    EXPECT_EQ(frame.find_page_window("ball"), 0u);
}

}  // namespace
