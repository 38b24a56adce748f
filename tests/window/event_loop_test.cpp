/*
 * Exercises window::event_loop_t directly. Tasks posted from any thread run on the thread inside
 * run, in posting order, and quit ends run with the first code it is given. Timers repeat until
 * they are removed, watched descriptors wake the loop, and run_until nests a loop that returns
 * true once its condition holds or false once quit was asked. Tests that could hang give another
 * thread a deadline after which it quits the loop, so a failure shows as a wrong result, not as a
 * stuck test.
 */
#include "platform/window/event_loop.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(EventLoop, RunsPostedTasksInOrderOnTheLoopThreadAndReturnsTheQuitCode) {
    window::event_loop_t loop;
    std::vector<int> order;
    std::thread::id ran_on;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            // Each task captures its own i, so order records the sequence in which the loop ran
            // them.
            loop.post([&order, i] { order.push_back(i); });
        }
        loop.post([&] {
            ran_on = std::this_thread::get_id();
            // Quitting from inside a task ends run after that task, with 7 as its result.
            loop.quit(7);
        });
    });
    EXPECT_EQ(loop.run(), 7);
    poster.join();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(EventLoop, QuitFromAnotherThreadWakesAnIdleLoopAndTheFirstCodeWins) {
    window::event_loop_t loop;
    std::thread quitter([&] {
        // Waits so that the loop is already idle in its wait when quit has to wake it.
        std::this_thread::sleep_for(20ms);
        loop.quit(3);
        loop.quit(4);
    });
    EXPECT_EQ(loop.run(), 3);
    quitter.join();
}

TEST(EventLoop, TimersRepeatUntilRemovedAndOneTimerMayRemoveAnother) {
    window::event_loop_t loop;
    int fast = 0;
    int slow = 0;
    window::event_loop_t::timer_id_t slow_id = 0;
    // fast_id and slow_id are read only when the callback fires, and that happens inside run,
    // after both have been assigned.
    window::event_loop_t::timer_id_t fast_id = loop.add_timer(1ms, [&] {
        if (++fast == 5) {
            loop.remove_timer(fast_id);
            loop.remove_timer(slow_id);
            // The 30 ms before quitting leaves time in which a removed timer that still fired
            // would show up in the counts.
            loop.add_timer(30ms, [&] { loop.quit(0); });
        }
    });
    // An hour never passes during the test, so slow can only stay 0; the test checks that removing
    // it from another timer's callback is accepted.
    slow_id = loop.add_timer(1h, [&] { ++slow; });
    loop.run();
    EXPECT_EQ(fast, 5);
    EXPECT_EQ(slow, 0);
}

TEST(EventLoop, WatchedDescriptorsWakeTheLoop) {
    window::event_loop_t loop;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string received;
    loop.watch(fds[0], [&] {
        char c = 0;
        // One byte is read per wake-up, and the two writes are spaced apart, so two callbacks each
        // add one character.
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        received += c;
        if (received == "ab") {
            // Unwatching before the descriptors are closed keeps the loop from touching them
            // later.
            loop.unwatch(fds[0]);
            loop.quit(0);
        }
    });
    std::thread writer([&] {
        std::this_thread::sleep_for(10ms);
        ASSERT_EQ(write(fds[1], "a", 1), 1);
        std::this_thread::sleep_for(10ms);
        ASSERT_EQ(write(fds[1], "b", 1), 1);
    });
    loop.run();
    writer.join();
    EXPECT_EQ(received, "ab");
    close(fds[0]);
    close(fds[1]);
}

TEST(EventLoop, NestedRunUntilKeepsServingTasksAndStopsWhenAskedToQuit) {
    window::event_loop_t loop;
    bool done = false;
    // The task runs on the first pass of run_until, so it returns true without any quit.
    loop.post([&] { done = true; });
    EXPECT_TRUE(loop.run_until([&] { return done; }));
    loop.post([&] { loop.quit(1); });
    // A quit asked inside a nested run makes it return false, and quitting stays true afterwards.
    EXPECT_FALSE(loop.run_until([] { return false; }));
    EXPECT_TRUE(loop.quitting());
}

TEST(EventLoop, RunUntilSeesTheConditionMetByATaskPostedWhileTheLoopWaited) {
    window::event_loop_t loop;
    // The test thread itself runs the loop, so this is the thread whose current system call the
    // poster watches.
    const pid_t loop_thread = gettid();
    std::atomic<bool> done = false;
    std::thread poster([&] {
        // Only once the loop waits in poll(2) (system call 7) has the wake-up to be read first.
        const std::string syscall_file =
            "/proc/self/task/" + std::to_string(loop_thread) + "/syscall";
        const auto waiting = [&] {
            std::ifstream file(syscall_file);
            std::string number;
            file >> number;
            return number == "7";
        };
        while (!waiting()) {
            std::this_thread::sleep_for(1ms);
        }
        loop.post([&] { done = true; });
        // A loop that missed the condition would wait for ever; end it so the test reports it.
        for (int waited = 0; waited < 5000 && !done; ++waited) {
            std::this_thread::sleep_for(1ms);
        }
        // If run_until has already returned true, this late quit changes nothing the test checks.
        std::this_thread::sleep_for(200ms);
        loop.quit(1);
    });
    EXPECT_TRUE(loop.run_until([&] { return done.load(); }));
    poster.join();
}

TEST(EventLoop, RunUntilEndsWhenWorkBeforeTheWaitMetItsCondition) {
    // A backend drains the events its library already read just before the loop waits; one of
    // them may be what a modal loop waits for, and then nothing else may ever wake the loop.
    window::event_loop_t loop;
    bool done = false;
    // The hook runs just before the loop would sleep and meets the condition there.
    loop.set_before_wait([&] { done = true; });
    std::promise<void> returned;
    std::thread watchdog([&loop, ended = returned.get_future()] {
        if (ended.wait_for(5s) == std::future_status::timeout) {
            loop.quit(1);  // the loop went to sleep with its condition met
        }
    });
    const bool met = loop.run_until([&] { return done; });
    returned.set_value();
    watchdog.join();
    EXPECT_TRUE(met);
    // Still false here, proving that run_until ended on its condition and not on the watchdog's
    // quit.
    EXPECT_FALSE(loop.quitting());
}

}  // namespace
