/*
 * Tests three execution components. tovik::thread_pool_t runs committed callables on worker
 * threads and returns futures. tovik::task_queue_t runs pushed tasks one at a time in push order
 * once started. task::scheduler_t runs each task at a given time and then again after the interval
 * each run returns, until a run returns zero. captured_log_t collects what the queue and scheduler
 * log, so tests can count lines and wait for them while other threads still log.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/scheduler.hpp"
#include "foundation/task_queue.hpp"
#include "foundation/thread_pool.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace std::chrono_literals;

// Lines a component logged, safe to read while its threads still log.
class captured_log_t {
public:
    // The logger appends each line under the mutex and wakes wait_for(). It captures this, so the
    // captured_log_t must outlive whatever holds the function.
    logger::log_fn_t fn() {
        return [this](logger::level_t level, const std::string& text) {
            std::lock_guard lock(mutex_);
            lines_.push_back({level, text});
            changed_.notify_all();
        };
    }
    // Counts exact matches of the whole line, not substrings.
    int count(const std::string& text) {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& line : lines_) {
            n += line.second == text;
        }
        return n;
    }
    // Blocks up to 10 seconds until the text has been logged at least the given number of times.
    // The count is rechecked after every logged line, and false means it timed out.
    bool wait_for(const std::string& text, int times) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] {
            int n = 0;
            for (const auto& line : lines_) {
                n += line.second == text;
            }
            return n >= times;
        });
    }
    // Gives the level of the first matching line, and trace when the text was never logged, so
    // trace also stands for "not found".
    logger::level_t level_of(const std::string& text) {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_) {
            if (line.second == text) {
                return line.first;
            }
        }
        return logger::level_t::trace;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<logger::level_t, std::string>> lines_;
};

TEST(WorkerPool, SizeZeroStillHasOneWorker) {
    // A requested size of 0 still yields one idle worker that runs the task.
    tovik::thread_pool_t pool(0);
    EXPECT_EQ(pool.idle_count(), 1);
    EXPECT_EQ(pool.commit([] { return 7; }).get(), 7);
}

TEST(WorkerPool, ExceptionReachesTheFutureAndTheWorkerGoesOn) {
    tovik::thread_pool_t pool(1);
    auto failing = pool.commit([]() -> int { throw std::runtime_error("boom"); });
    // Extra arguments to commit are passed to the callable, so 2 and 3 give 5. On the single
    // worker this runs after the failing task, which shows the worker survived the throw.
    auto next = pool.commit([](int a, int b) { return a + b; }, 2, 3);
    EXPECT_THROW(failing.get(), std::runtime_error);
    EXPECT_EQ(next.get(), 5);
}

TEST(WorkerPool, RunsTasksInParallel) {
    tovik::thread_pool_t pool(2);
    std::promise<void> first_started;
    std::promise<void> release;
    auto shared_release = release.get_future().share();
    auto a = pool.commit([&] {
        first_started.set_value();
        shared_release.wait();
    });
    // Waiting here makes sure the first task holds one worker before the second task is committed.
    first_started.get_future().wait();
    // The second task runs while the first still blocks.
    EXPECT_EQ(pool.commit([] { return 1; }).get(), 1);
    release.set_value();
    a.get();
}

TEST(WorkerPool, QueuedTasksAreDroppedAtDestruction) {
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::future<int> dropped;
    std::thread releaser;
    {
        tovik::thread_pool_t pool(1);
        auto busy = pool.commit([gate] { gate.wait(); });
        // Spin until the worker has taken busy, so that dropped is queued behind it rather than
        // picked up first.
        while (pool.idle_count() != 0) {
            std::this_thread::yield();
        }
        dropped = pool.commit([] { return 1; });
        // The running task ends only after destruction has begun.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(50ms);
            release.set_value();
        });
    }
    // The releaser is joined only after the pool's scope has ended, which can happen only once the
    // gate has opened.
    releaser.join();
    try {
        dropped.get();
        ADD_FAILURE() << "a task queued behind a running one ran after destruction began";
    } catch (const std::future_error& e) {
        // broken_promise shows the queued task was destroyed without ever running.
        EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
}

TEST(TaskQueue, RunsInPushOrderOneAtATime) {
    tovik::task_queue_t queue;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> overlap{0};
    std::promise<void> done;
    for (int i = 0; i < 20; ++i) {
        // These tasks are pushed before start() and are kept until it is called.
        queue.push([&, i] {
            // running counts the tasks in progress, so any value above 1 means two overlapped. The
            // 1ms sleep widens the window in which an overlap would show.
            if (++running > 1) {
                ++overlap;
            }
            std::this_thread::sleep_for(1ms);
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            --running;
            if (i == 19) {
                done.set_value();
            }
        });
    }
    queue.start();
    // The 10-second bound keeps a stuck queue from hanging the test.
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(overlap, 0);
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
}

TEST(TaskQueue, TwoQueuesRunInParallel) {
    tovik::task_queue_t first;
    tovik::task_queue_t second;
    first.start();
    second.start();
    std::promise<void> second_ran;
    std::promise<void> first_done;
    // The first queue's task waits for the second queue: only parallel queues can finish.
    first.push([&] {
        second_ran.get_future().wait();
        first_done.set_value();
    });
    second.push([&] { second_ran.set_value(); });
    EXPECT_EQ(first_done.get_future().wait_for(10s), std::future_status::ready);
}

TEST(TaskQueue, StopJoinsAnIdleWorkerAndDropsTheRest) {
    tovik::task_queue_t queue;
    queue.start();
    std::atomic<int> ran{0};
    std::promise<void> started;
    std::promise<void> release;
    auto gate = release.get_future().share();
    queue.push([&, gate] {
        started.set_value();
        gate.wait();
        ++ran;
    });
    queue.push([&] { ++ran; });
    started.get_future().wait();
    // stop() is called from another thread while the first task blocks, and the 20ms sleep lets it
    // begin before the gate opens. ran == 1 then shows the running task finished and the queued
    // one was dropped.
    std::thread stopper([&] { queue.stop(); });
    std::this_thread::sleep_for(20ms);
    release.set_value();
    stopper.join();
    EXPECT_EQ(ran, 1);

    tovik::task_queue_t idle;
    idle.start();
    idle.stop();  // returns although nothing was pushed
}

TEST(TaskQueue, AThrowingTaskIsLoggedAndDoesNotEndTheQueue) {
    captured_log_t log;
    tovik::task_queue_t queue(log.fn());
    queue.start();
    std::promise<void> after;
    queue.push([] { throw std::runtime_error("x"); });
    // A non-std exception is logged as "unknown exception". Each throw is logged exactly once at
    // error level, and the third task still runs.
    queue.push([] { throw 42; });
    queue.push([&] { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(log.count("queued task threw: x"), 1);
    EXPECT_EQ(log.count("queued task threw: unknown exception"), 1);
    EXPECT_EQ(log.level_of("queued task threw: x"), logger::level_t::error);
}

TEST(Scheduler, RepeatsUntilZero) {
    captured_log_t log;
    task::scheduler_t scheduler(log.fn());
    std::atomic<int> runs{0};
    std::promise<void> finished;
    // The returned duration is the delay before the next run, and zero ends the task. So this runs
    // three times: two 5ms repeats, then zero.
    scheduler.schedule(std::chrono::system_clock::now(), [&]() -> task::ticks_t {
        if (++runs == 3) {
            finished.set_value();
            return task::ticks_t::zero();
        }
        return std::chrono::milliseconds(5);
    });
    std::atomic<int> once{0};
    // A start time an hour in the past runs once right away; it is neither skipped nor repeated.
    scheduler.schedule(std::chrono::system_clock::now() - std::chrono::hours(1),
                       [&]() -> task::ticks_t {
                           ++once;
                           return task::ticks_t::zero();
                       });
    scheduler.start();
    ASSERT_EQ(finished.get_future().wait_for(10s), std::future_status::ready);
    // The pause gives a wrongly repeating task time to run again before the counts are checked.
    std::this_thread::sleep_for(30ms);
    scheduler.stop();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(log.count("cancel timer..."), 0);  // ended tasks were no longer pending
}

TEST(Scheduler, IntervalIsMeasuredFromTheEndOfTheRun) {
    task::scheduler_t scheduler(nullptr);
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> starts;
    std::promise<void> done;
    scheduler.schedule(std::chrono::system_clock::now(), [&]() -> task::ticks_t {
        std::lock_guard lock(mutex);
        starts.push_back(std::chrono::steady_clock::now());
        // Each run takes 40ms and asks for 40ms more. If the interval counts from the end of a
        // run, the two starts are at least 80ms apart.
        std::this_thread::sleep_for(40ms);  // a slow run
        if (starts.size() == 2) {
            done.set_value();
            return task::ticks_t::zero();
        }
        return std::chrono::milliseconds(40);
    });
    scheduler.start();
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    scheduler.stop();
    EXPECT_GE(starts[1] - starts[0], 80ms);
}

TEST(Scheduler, AThrowingTaskIsRetriedAMinuteLater) {
    captured_log_t log;
    task::scheduler_t scheduler(log.fn());
    std::atomic<int> runs{0};
    // The returned handle exposes next_run() as a steady_clock time point.
    auto handle = scheduler.schedule(std::chrono::system_clock::now(), [&]() -> task::ticks_t {
        ++runs;
        throw 42;
    });
    scheduler.start();
    ASSERT_TRUE(log.wait_for("timing task capture unknown exception", 1));
    EXPECT_EQ(log.level_of("timing task capture unknown exception"), logger::level_t::error);
    // The next run is armed about a minute after the failed one.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Poll until the retry is armed, meaning next_run is at least 50 seconds away, or until 10
    // seconds have passed.
    while (handle->next_run() < std::chrono::steady_clock::now() + 50s &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    auto remaining = handle->next_run() - std::chrono::steady_clock::now();
    // The 55 to 60 second window allows for the time spent polling after the failure.
    EXPECT_GT(remaining, 55s);
    EXPECT_LE(remaining, 60s);
    EXPECT_EQ(runs, 1);
    scheduler.stop();
    // The armed retry is still pending at stop(), so exactly one cancellation is logged.
    EXPECT_EQ(log.count("cancel timer..."), 1);
}

TEST(Scheduler, StopCancelsEveryPendingTask) {
    captured_log_t log;
    task::scheduler_t scheduler(log.fn());
    std::atomic<int> runs{0};
    for (int i = 0; i < 3; ++i) {
        // All three tasks are an hour away, so stop() right after start() finds each one pending:
        // three debug lines and no runs.
        scheduler.schedule(std::chrono::system_clock::now() + std::chrono::hours(1),
                           [&]() -> task::ticks_t {
                               ++runs;
                               return task::ticks_t::zero();
                           });
    }
    scheduler.start();
    scheduler.stop();
    EXPECT_EQ(log.count("cancel timer..."), 3);
    EXPECT_EQ(log.level_of("cancel timer..."), logger::level_t::debug);
    EXPECT_EQ(runs, 0);
}

// Other threads schedule while the scheduler runs, and stop() lands while a task repeats:
// every timer is still touched by one thread only (the thread sanitizer build checks this).
TEST(Scheduler, SchedulingFromOtherThreadsAndStoppingAmidRepeats) {
    task::scheduler_t scheduler(nullptr);
    std::atomic<int> finished{0};
    std::atomic<int> endless_runs{0};
    // This task repeats every 1ms until stop(), so the stop() below lands amid its repeats.
    scheduler.schedule(scheduler.now(), [&]() -> task::ticks_t {
        ++endless_runs;
        return 1ms;
    });
    scheduler.start();
    constexpr int threads = 4;
    constexpr int tasks_per_thread = 10;
    std::vector<std::thread> schedulers;
    for (int t = 0; t < threads; ++t) {
        schedulers.emplace_back([&] {
            for (int i = 0; i < tasks_per_thread; ++i) {
                // runs is a per-task counter kept in the mutable lambda. Each task runs three
                // times and counts as finished on the third run.
                scheduler.schedule(scheduler.now(), [&, runs = 0]() mutable -> task::ticks_t {
                    if (++runs < 3) {
                        return 1ms;
                    }
                    ++finished;
                    return task::ticks_t::zero();
                });
            }
        });
    }
    for (auto& thread : schedulers) {
        thread.join();
    }
    EXPECT_TRUE(
        testing_support::eventually([&] { return finished == threads * tasks_per_thread; }));
    // A positive count shows the endless task kept running alongside the newly scheduled ones.
    EXPECT_GT(endless_runs, 0);
    scheduler.stop();
}

TEST(Scheduler, FirstRunIsFixedAgainstLaterWallClockChanges) {
    // The wall clock jumps an hour ahead right after scheduling: the pending run stays put.
    std::atomic<bool> jumped{false};
    // The second constructor argument supplies the wall clock, which reads an hour ahead once
    // jumped is set.
    task::scheduler_t scheduler(nullptr, [&] {
        auto now = std::chrono::system_clock::now();
        return jumped ? now + std::chrono::hours(1) : now;
    });
    std::promise<void> ran;
    auto handle = scheduler.schedule(std::chrono::system_clock::now() + 100ms, [&] {
        ran.set_value();
        return task::ticks_t::zero();
    });
    // The jump comes after schedule(). Had the deadline been measured against the jumped clock,
    // the run would fire at once. Waiting at least 50ms of the 100ms shows the delay was fixed
    // when the task was scheduled.
    jumped = true;
    auto before = std::chrono::steady_clock::now();
    scheduler.start();
    ASSERT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);
    scheduler.stop();
}

TEST(Scheduler, AFinishedTaskIsLetGo) {
    task::scheduler_t scheduler(nullptr);
    std::atomic<int> runs{0};
    // Only a weak_ptr is kept here, so its expiry shows the scheduler released the handle after
    // the task returned zero.
    const std::weak_ptr<task::timer_handle_t> handle = scheduler.schedule(scheduler.now(), [&runs] {
        ++runs;
        return task::ticks_t::zero();
    });
    scheduler.start();
    EXPECT_TRUE(testing_support::eventually([&] { return handle.expired(); }));
    EXPECT_EQ(runs, 1);
}

TEST(Scheduler, StopFromItsOwnThreadRaises) {
    task::scheduler_t scheduler(nullptr);
    std::promise<bool> raised;
    scheduler.schedule(std::chrono::system_clock::now(), [&] {
        try {
            // Calling stop() from inside a task must throw std::system_error. The task then
            // returns zero, and the stop() on the test thread ends the scheduler normally.
            scheduler.stop();
            raised.set_value(false);
        } catch (const std::system_error&) {
            raised.set_value(true);
        }
        return task::ticks_t::zero();
    });
    scheduler.start();
    EXPECT_TRUE(raised.get_future().get());
    scheduler.stop();
}

}  // namespace
