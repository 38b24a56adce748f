#include "platform/engine/message_pipe.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/write_all.hpp"
#include "platform/engine/ui_loop.hpp"
#include "tests/support/eventually.hpp"

namespace {

// The pipe with a UI loop reading it while idle, as the engine has them; the test writes the
// browser's end.
class message_pipe_test : public testing::Test {
protected:
    struct arrival_t {
        std::string text;
        bool on_ui = false;
    };

    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        read_end_ = fds[0];
        write_end_ = fds[1];
        ASSERT_TRUE(pipe_.start(read_end_, [this](std::string text) {
            std::lock_guard lock(mutex_);
            if (bring_task_) {
                events_.push_back(text);
                ui_.push([this, text] {
                    std::lock_guard lock(mutex_);
                    events_.push_back("task " + text);
                });
            }
            arrivals_.push_back({std::move(text), std::this_thread::get_id() == ui_thread_});
        }));
        ASSERT_TRUE(ui_.start({}));
        ui_.push([this] {
            std::lock_guard lock(mutex_);
            ui_thread_ = std::this_thread::get_id();
        });
    }
    void TearDown() override {
        ui_.stop();
        close_browser_end();
        pipe_.join();
    }

    void write(const std::string& bytes) {
        ASSERT_TRUE(tovik::write_all(write_end_, bytes.data(), bytes.size()));
    }
    void send(const std::string& message) { write(message + std::string(1, '\0')); }
    void close_browser_end() {
        if (write_end_ >= 0) {
            close(write_end_);
            write_end_ = -1;
        }
    }
    // Bytes written but not read yet.
    int unread() const {
        int bytes = 0;
        return ioctl(read_end_, FIONREAD, &bytes) == 0 ? bytes : -1;
    }
    std::vector<arrival_t> arrivals() {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }
    bool arrived(std::size_t count) {
        return testing_support::eventually([&] { return arrivals().size() >= count; });
    }
    // Sends probes until one is read by the idle UI thread: the pipe is then the UI thread's
    // whenever it is idle. The probes are forgotten.
    void wait_until_ui_reads() {
        bool on_ui = false;
        for (int probe = 0; probe < 1000 && !on_ui; ++probe) {
            send("probe");
            ASSERT_TRUE(arrived(1));
            on_ui = arrivals().back().on_ui;
            std::lock_guard lock(mutex_);
            arrivals_.clear();
        }
        ASSERT_TRUE(on_ui);
    }

    engine::message_pipe_t pipe_;
    engine::ui_loop_t ui_{[this](int wake_fd) { pipe_.read_while_idle(wake_fd); }};
    int read_end_ = -1;
    int write_end_ = -1;
    std::mutex mutex_;
    std::thread::id ui_thread_;
    std::vector<arrival_t> arrivals_;
    // Each message queues a task on the UI loop; both are noted in events_.
    bool bring_task_ = false;
    std::vector<std::string> events_;
};

TEST_F(message_pipe_test, an_idle_ui_thread_reads_small_messages_itself_and_leaves_large_ones) {
    wait_until_ui_reads();
    const std::string large(engine::message_pipe_t::large_message + 1, 'f');
    send("call");
    ASSERT_TRUE(arrived(1));
    send(large);
    ASSERT_TRUE(arrived(2));
    const auto got = arrivals();
    EXPECT_EQ(got[0].text, "call");
    EXPECT_TRUE(got[0].on_ui);
    EXPECT_EQ(got[1].text, large);
    EXPECT_FALSE(got[1].on_ui) << "a large message held up the UI thread";
}

TEST_F(message_pipe_test, messages_keep_their_order_whichever_thread_reads_them) {
    wait_until_ui_reads();
    // Small and large messages in one write: the UI thread reads up to the large one and the
    // reader thread goes on from there; then more while the UI thread is busy.
    const std::string large(3 * engine::message_pipe_t::large_message, 'f');
    std::vector<std::string> expected;
    std::string burst;
    for (int i = 0; i < 30; ++i) {
        expected.push_back(i % 10 == 5 ? large + std::to_string(i) : "m" + std::to_string(i));
        burst += expected.back() + std::string(1, '\0');
    }
    write(burst);
    std::mutex gate_mutex;
    std::condition_variable gate;
    bool open = false;
    ui_.push([&] {
        std::unique_lock lock(gate_mutex);
        gate.wait(lock, [&] { return open; });
    });
    for (int i = 30; i < 60; ++i) {
        expected.push_back("m" + std::to_string(i));
        send(expected.back());
    }
    // The reader thread takes the pipe from a busy UI thread: these come while it still waits.
    const bool read_while_busy = arrived(expected.size());
    {
        std::lock_guard lock(gate_mutex);
        open = true;
    }
    gate.notify_all();
    ASSERT_TRUE(read_while_busy);
    std::vector<std::string> texts;
    for (const auto& arrival : arrivals()) {
        texts.push_back(arrival.text);
    }
    EXPECT_EQ(texts, expected);
}

TEST_F(message_pipe_test, what_a_message_brings_runs_before_the_ui_thread_hands_on_the_next) {
    wait_until_ui_reads();
    // Each message brings a task, as a page's call brings its command; three come in one read.
    {
        std::lock_guard lock(mutex_);
        bring_task_ = true;
    }
    write(std::string("a") + '\0' + "b" + '\0' + "c" + '\0');
    ASSERT_TRUE(testing_support::eventually([&] {
        std::lock_guard lock(mutex_);
        return events_.size() == 6;
    }));
    // A UI thread kept from running for long under load lets the reader thread hand on the
    // rest, whose tasks may then run later; what the UI thread handed on keeps the order.
    std::vector<std::string> expected;
    for (const auto& arrival : arrivals()) {
        if (!arrival.on_ui) {
            break;
        }
        expected.push_back(arrival.text);
        expected.push_back("task " + arrival.text);
    }
    ASSERT_FALSE(expected.empty());
    std::lock_guard lock(mutex_);
    EXPECT_EQ(std::vector<std::string>(events_.begin(), events_.begin() + expected.size()),
              expected);
}

TEST_F(message_pipe_test, a_message_split_over_reads_arrives_whole_once) {
    wait_until_ui_reads();
    write("{\"method\":\"Runtime.");
    ASSERT_TRUE(testing_support::eventually([&] { return unread() == 0; }));
    EXPECT_TRUE(arrivals().empty());
    write("bindingCalled\"}");
    write(std::string(1, '\0') + "next" + std::string(1, '\0'));
    ASSERT_TRUE(arrived(2));
    const auto got = arrivals();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "{\"method\":\"Runtime.bindingCalled\"}");
    EXPECT_EQ(got[1].text, "next");
}

TEST_F(message_pipe_test, events_never_read_are_dropped_as_they_come_whatever_their_size) {
    wait_until_ui_reads();
    const std::string console =
        R"({"method":"Runtime.consoleAPICalled","params":{"args":[{"type":"string","value":")";
    // Larger than the pipe and than any read: it comes over many reads, its head split too.
    const std::string huge = console + std::string(16 << 20, 'x') + R"("}]}})";
    const std::string call = R"({"method":"Runtime.bindingCalled","params":{}})";
    std::thread browser([&] {
        send("before");
        send(console + R"(small"}]}})");
        write(huge.substr(0, 10));
        write(huge.substr(10));
        send(R"({"method":"Runtime.exceptionThrown","params":{"text":")" +
             std::string(100000, 'e') + R"("}})");
        send(call);
        send("after");
    });
    browser.join();
    ASSERT_TRUE(arrived(3));
    // Nothing else was on its way: the ends of the dropped messages were found.
    std::vector<std::string> texts;
    for (const auto& arrival : arrivals()) {
        texts.push_back(arrival.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"before", call, "after"}));
}

TEST_F(message_pipe_test, the_reader_thread_reads_on_after_the_ui_thread_quits_mid_read) {
    wait_until_ui_reads();
    // The UI thread waits on the pipe, a message half read, when it is told to stop.
    write("half");
    ASSERT_TRUE(testing_support::eventually([&] { return unread() == 0; }));
    ui_.stop();
    write(std::string("-done") + std::string(1, '\0'));
    send("after");
    ASSERT_TRUE(arrived(2));
    close_browser_end();
    pipe_.join();
    const auto got = arrivals();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, "half-done");
    EXPECT_FALSE(got[0].on_ui);
    EXPECT_EQ(got[1].text, "after");
    // The end of the pipe is told once, last.
    EXPECT_EQ(got[2].text, "");
}

TEST_F(message_pipe_test, the_end_of_the_pipe_is_told_once_after_the_last_message) {
    wait_until_ui_reads();
    send("last");
    close_browser_end();
    pipe_.join();
    const auto got = arrivals();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "last");
    EXPECT_EQ(got[1].text, "");
    EXPECT_FALSE(got[1].on_ui);
}

}  // namespace
