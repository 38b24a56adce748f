/*
 * Tests engine::ui_loop_t, which runs pushed tasks on its own thread between calls to an optional
 * idle function. Tasks must run in push order. A throwing task is logged through the function
 * given to start() and does not end the loop. The idle function gets a descriptor that becomes
 * readable when a task is pushed, and a task pushed after stop() is left unrun.
 */
#include "platform/engine/ui_loop.hpp"

#include <poll.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/eventually.hpp"

namespace {

TEST(ui_loop, runs_tasks_in_the_order_posted_and_survives_one_that_throws) {
    std::mutex mutex;
    std::vector<int> ran;
    std::vector<std::string> logged;
    engine::ui_loop_t loop;
    ASSERT_TRUE(loop.start([&](logger::level_t, const std::string& line) {
        std::lock_guard lock(mutex);
        logged.push_back(line);
    }));
    for (int i = 0; i < 200; ++i) {
        // The throwing task goes in just before task 100, so the order check also shows that the
        // tasks after it still ran.
        if (i == 100) {
            loop.push([] { throw std::runtime_error("broken task"); });
        }
        loop.push([&, i] {
            std::lock_guard lock(mutex);
            ran.push_back(i);
        });
    }
    ASSERT_TRUE(testing_support::eventually([&] {
        std::lock_guard lock(mutex);
        return ran.size() == 200;
    }));
    loop.stop();
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(ran[i], i);
    }
    // Exactly one line is expected: the throw is logged once, and the 200 ordinary tasks log
    // nothing.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("broken task"), std::string::npos);
}

TEST(ui_loop, the_idle_function_waits_until_a_task_comes_and_its_own_tasks_run_after_it) {
    // An idle function that posts a task once, as the engine's does with what it reads.
    std::atomic<int> idle_rounds{0};
    std::atomic<bool> own_task_ran{false};
    std::atomic<bool> posted_task_ran{false};
    // loop_ptr is filled in before start(), so the idle function can push onto the loop it belongs
    // to.
    engine::ui_loop_t* loop_ptr = nullptr;
    engine::ui_loop_t loop([&](int wake_fd) {
        // The first round only posts a task and returns, so that task must run after this idle
        // call. Later rounds block in poll on wake_fd with no timeout.
        if (idle_rounds++ == 0) {
            loop_ptr->push([&] { own_task_ran = true; });
            return;
        }
        pollfd woken{wake_fd, POLLIN, 0};
        poll(&woken, 1, -1);
    });
    loop_ptr = &loop;
    ASSERT_TRUE(loop.start({}));
    ASSERT_TRUE(testing_support::eventually([&] { return own_task_ran.load(); }));
    // Idle now, in poll: only a task from another thread wakes it.
    ASSERT_TRUE(testing_support::eventually([&] { return idle_rounds.load() >= 2; }));
    // Snapshot of the round count, so the check after the push allows exactly one more round: the
    // one the wake causes.
    const int rounds = idle_rounds;
    loop.push([&] { posted_task_ran = true; });
    EXPECT_TRUE(testing_support::eventually([&] { return posted_task_ran.load(); }));
    // Woken once for it, not spinning.
    EXPECT_LE(idle_rounds.load(), rounds + 1);
    loop.stop();
}

TEST(ui_loop, stop_ends_an_idle_loop_and_drops_what_is_left) {
    std::atomic<int> ran{0};
    engine::ui_loop_t loop;
    ASSERT_TRUE(loop.start({}));
    loop.push([&] { ++ran; });
    ASSERT_TRUE(testing_support::eventually([&] { return ran.load() == 1; }));
    loop.stop();
    // Pushed while stopped. The restarted loop is stopped at once, and the count must stay 1, so
    // this task is not run.
    loop.push([&] { ++ran; });
    ASSERT_TRUE(loop.start({}));
    loop.stop();
    EXPECT_EQ(ran.load(), 1);
}

}  // namespace
