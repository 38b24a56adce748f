/*
 * Checks how a page's pointer cursor reaches its window. A table maps CSS cursor values to window
 * shapes. `page_cursor_t` asks the engine, through `evaluate`, what cursor lies under the pointer
 * and keeps only one question open at a time. `asking_engine_t` holds each question so a test can
 * answer it later. `answer` then runs the posted tasks, which is where the answer takes effect.
 */
#include "client/ui/page_cursor.hpp"

#include <gtest/gtest.h>

#include "tests/ui/page_fixture.hpp"

namespace {

using window::cursor_t;

// An image cursor counts only through its fallback keyword, and values with no mapping, including
// `zoom-in` and the empty string, fall back to the arrow.
TEST(PageCursorShapes, CssValuesBecomeWindowShapes) {
    const std::pair<const char*, cursor_t> cases[] = {
        {"auto", cursor_t::arrow},
        {"default", cursor_t::arrow},
        {"pointer", cursor_t::hand},
        {"text", cursor_t::ibeam},
        {"move", cursor_t::move},
        {"col-resize", cursor_t::size_we},
        {"ns-resize", cursor_t::size_ns},
        {"nwse-resize", cursor_t::size_nwse},
        {"not-allowed", cursor_t::not_allowed},
        {"none", cursor_t::none},
        // An image cursor shows its fallback keyword.
        {"url(\"a.png\") 2 2, pointer", cursor_t::hand},
        {"zoom-in", cursor_t::arrow},
        {"", cursor_t::arrow},
    };
    for (const auto& [css, shape] : cases) {
        EXPECT_EQ(tovik::ui::cursor_for_css(css), shape) << css;
    }
}

// Keeps the questions the page cursor asks, to answer them when the test says.
class asking_engine_t : public testing_support::fake_engine_t {
public:
    // Never answers here; the callback waits in `questions` until the test calls it.
    void evaluate(engine::frame_id_t frame, const std::string& script,
                  evaluate_fn_t done) override {
        questions.push_back({frame, script, std::move(done)});
    }
    struct question_t {
        engine::frame_id_t frame;
        std::string script;
        evaluate_fn_t done;
    };
    std::vector<question_t> questions;
};

class PageCursor : public ::testing::Test {
protected:
    PageCursor() {
        window::window_options_t options;
        options.rect = window::rect_t::from_size(0, 0, 200, 100);
        window = windows.create_window(
            options, [](window::handle_t, const window::event_t&) { return false; });
        browser = engine.create_browser("http://127.0.0.1/", 200, 100);
    }

    // Calls the stored callback with success and the CSS value, then posts a marker task and runs
    // the loop until that marker has run, so tasks posted before it, such as applying the answer,
    // are done when this returns.
    void answer(std::size_t question, const std::string& css) {
        engine.questions.at(question).done(true, Json::Value(css));
        bool done = false;
        windows.post_task([&done] { done = true; });
        windows.loop().run_until([&done] { return done; });
    }

    window::headless_window_system_t windows{[](logger::level_t, const std::string&) {}};
    asking_engine_t engine;
    window::handle_t window = 0;
    engine::browser_id_t browser = 0;
};

// Three moves while the first question is open give one question, for 10,20. Once it is answered
// the next question takes the newest point, 12,22, and 11,21 is never asked.
TEST_F(PageCursor, OneQuestionAtATimeAndTheNewestPointNext) {
    tovik::ui::page_cursor_t cursor(windows, engine, window);
    cursor.pointer_moved(browser, {10, 20});
    cursor.pointer_moved(browser, {11, 21});
    cursor.pointer_moved(browser, {12, 22});
    ASSERT_EQ(engine.questions.size(), 1u);
    EXPECT_EQ(engine.questions[0].frame, engine.main_frame(browser));
    EXPECT_NE(engine.questions[0].script.find("x = 10, y = 20"), std::string::npos);

    answer(0, "pointer");
    EXPECT_EQ(windows.cursor(window), cursor_t::hand);
    ASSERT_EQ(engine.questions.size(), 2u);
    EXPECT_NE(engine.questions[1].script.find("x = 12, y = 22"), std::string::npos);

    answer(1, "text");
    EXPECT_EQ(windows.cursor(window), cursor_t::ibeam);
    // The second answer finds no move left waiting, so no third question is asked.
    EXPECT_EQ(engine.questions.size(), 2u);  // nothing moved meanwhile
}

// `done(false, ...)` posts a failed result that sets the arrow. The `"ignored"` value from the
// second call on the same question is not shown, as the expected arrow proves.
TEST_F(PageCursor, AFailedQuestionShowsTheArrowAndALateAnswerFindsNobody) {
    {
        tovik::ui::page_cursor_t cursor(windows, engine, window);
        cursor.pointer_moved(browser, {1, 1});
        answer(0, "move");
        cursor.pointer_moved(browser, {2, 2});
        engine.questions.at(1).done(false, Json::Value("no such frame"));
        answer(1, "ignored");  // runs the posted answer of the failed question first
        EXPECT_EQ(windows.cursor(window), cursor_t::arrow);
        // Opens a third question, then the cursor is destroyed at the end of the block while that
        // question is still open.
        cursor.pointer_moved(browser, {3, 3});
    }
    // Answering after the cursor is gone leaves the window's arrow as it was.
    answer(2, "pointer");
    EXPECT_EQ(windows.cursor(window), cursor_t::arrow);
}

}  // namespace
