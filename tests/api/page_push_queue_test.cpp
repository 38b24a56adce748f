/*
 * Tests how the page push queue merges pushes by key and bounds its backlog while its runner is
 * held stopped. Pushes are made before runner.start(), so they pile up as behind a slow page. Each
 * delivery appends its content to delivered under the mutex, and the queue's log callback appends
 * to lines. received() copies the list under the same lock so eventually can poll it.
 */
#include "client/api/page_push_queue.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/eventually.hpp"

namespace {

// A page that takes nothing until the test lets it: pushes pile up as behind a slow page.
class page_push_queue_test : public ::testing::Test {
protected:
    void push(const std::string& key, const std::string& content) {
        pushes.push(key, [this, content] {
            std::lock_guard lock(mutex);
            delivered.push_back(content);
        });
    }
    std::vector<std::string> received() {
        std::lock_guard lock(mutex);
        return delivered;
    }

    std::mutex mutex;
    std::vector<std::string> delivered;
    std::vector<std::string> lines;
    tovik::task_queue_t runner;
    tovik::page_push_queue_t pushes{runner, [this](logger::level_t, const std::string& line) {
                                        std::lock_guard lock(mutex);
                                        lines.push_back(line);
                                    }};
};

// An empty key never merges. A non-empty key keeps one pending push whose content the newest
// replaces while it keeps its first position, so 20002 pushes leave 4 pending, behind a single
// runner task.
TEST_F(page_push_queue_test, the_newest_state_replaces_the_unsent_one_in_its_place) {
    push("", "connect");
    for (int i = 0; i < 10000; ++i) {
        push("main/varnel_connect_status", "status " + std::to_string(i));
        push("main/quality_report", "quality " + std::to_string(i));
    }
    push("", "disconnect");
    EXPECT_EQ(pushes.pending(), 4u);
    EXPECT_EQ(runner.size(), 1u);
    runner.start();
    ASSERT_TRUE(testing_support::eventually([&] { return received().size() == 4; }));
    EXPECT_EQ(received(),
              (std::vector<std::string>{"connect", "status 9999", "quality 9999", "disconnect"}));
    EXPECT_EQ(pushes.pending(), 0u);
}

// Overflowing by 1000 drops the oldest pushes, so the delivered ones run from count - max_pending
// to count - 1. Only one log line is written for the whole overflow, not one per drop.
TEST_F(page_push_queue_test, past_the_bound_the_oldest_unsent_push_goes) {
    const std::size_t count = tovik::page_push_queue_t::max_pending + 1000;
    for (std::size_t i = 0; i < count; ++i) {
        push("", std::to_string(i));
    }
    EXPECT_EQ(pushes.pending(), tovik::page_push_queue_t::max_pending);
    runner.start();
    ASSERT_TRUE(testing_support::eventually(
        [&] { return received().size() == tovik::page_push_queue_t::max_pending; }));
    EXPECT_EQ(received().front(), std::to_string(count - tovik::page_push_queue_t::max_pending));
    EXPECT_EQ(received().back(), std::to_string(count - 1));
    std::lock_guard lock(mutex);
    EXPECT_EQ(lines, std::vector<std::string>{"page pushes wait past 256, the oldest dropped"});
}

// A delivery that throws costs only itself.
TEST_F(page_push_queue_test, a_failing_delivery_stops_nothing_after_it) {
    // Pushed without the helper so that the task throws; "after" must still be delivered.
    pushes.push("", [] { throw std::runtime_error("page gone"); });
    push("", "after");
    runner.start();
    EXPECT_TRUE(testing_support::eventually([&] { return received().size() == 1; }));
}

}  // namespace
