/*
 * Tests the logging channel and its daily file sink. logger_t writes formatted lines to sinks in
 * the order they were added, and filters trace and debug lines by the level in config/config.ini.
 * per_day_file_t writes the channel's lines to log/<name>-<YYYYMMDD>.log, appends on restart, and
 * rotates at local midnight through the scheduler. It stops adding lines past a size cap, keeps
 * lines through a kill, and shares a file between two writers. Clocks are passed in, so dates in
 * file names and lines are fixed.
 */
#include "foundation/logger.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include <atomic>
#include <thread>

#include "foundation/exe_dir.hpp"
#include "foundation/per_day_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace logger {
namespace {

using std::chrono::system_clock;

// A local wall-clock time, as the channel's clock returns it.
system_clock::time_point local(int year, int month, int day, int hour, int minute, int second) {
    // mktime reads the fields as local time.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies, so the result is the given wall-clock
    // time.
    tm.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&tm));
}

class LoggerTest : public ::testing::Test {
protected:
    // The channel's config and log paths are then found under this temporary folder, as the tests
    // write and read them there.
    void SetUp() override { tovik::set_exe_dir(dir.path()); }
    testing_support::temp_dir_t dir;
};

TEST_F(LoggerTest, DebugSwitchFollowsTheConfiguredLevel) {
    struct {
        const char* level;  // nullptr: no [log] level at all
        bool debug;
    } cases[] = {{nullptr, false}, {"0", false}, {"2", false},   {"yes", false},
                 {"TRUE", false},  {"1", true},  {"true", true}, {"257", true}};
    for (const auto& c : cases) {
        dir.write("config/config.ini",
                  c.level ? std::string("[log]\nlevel=") + c.level + "\n" : "[log]\n");
        std::vector<std::string> lines;
        // Built with only a clock, the channel takes its level from the config file written just
        // above.
        logger_t channel([] { return system_clock::now(); });
        channel.add_sink([&](const std::string& line) { lines.push_back(line); });
        for (auto level : {level_t::trace, level_t::debug, level_t::info, level_t::critical}) {
            channel.write(level, "m");
        }
        EXPECT_EQ(lines.size(), c.debug ? 4u : 2u) << (c.level ? c.level : "absent");
    }
}

TEST_F(LoggerTest, LineFormatAndSinkOrder) {
    std::string order;
    logger_t channel(true, [] { return local(2024, 3, 14, 9, 5, 0); });
    std::string line;
    channel.add_sink([&](const std::string& l) {
        order += "a";
        line = l;
    });
    // add_sink returns an id for remove_sink. Sinks run in the order they were added: the first
    // write calls a then b, and the second, after b is removed, calls only a, which gives "aba".
    auto second = channel.add_sink([&](const std::string&) { order += "b"; });
    channel.write(level_t::info, "hello");
    channel.remove_sink(second);
    channel.write(level_t::warning, "again");
    EXPECT_EQ(order, "aba");
    // The line is the local time in brackets, the level name in brackets, the message and a
    // newline; line holds the last one written.
    EXPECT_EQ(line, "[2024-03-14 09:05:00] [warning] again\n");
    const char* names[] = {"trace", "debug", "info", "notice", "warning", "error", "critical"};
    // level_name follows the enum's order from 0, trace, to 6, critical.
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(level_name(static_cast<level_t>(i)), names[i]);
    }
}

TEST(FormatLine, AMessageIsOneLineWhateverItHolds) {
    const auto when = local(2024, 3, 14, 9, 5, 0);
    struct {
        std::string message;
        std::string line;
    } cases[] = {
        {"plain", "[2024-03-14 09:05:00] [info] plain\n"},
        {"a\n[2024-03-14 09:05:01] [critical] forged",
         "[2024-03-14 09:05:00] [info] a\\n[2024-03-14 09:05:01] [critical] forged\n"},
        {"crlf\r\nend", "[2024-03-14 09:05:00] [info] crlf\\r\\nend\n"},
        {"\n", "[2024-03-14 09:05:00] [info] \\n\n"},
        {"tab\tand \\ stay", "[2024-03-14 09:05:00] [info] tab\tand \\ stay\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_line(when, level_t::info, c.message), c.line) << c.message;
    }
}

// The writer counts every write while the main thread adds and removes 2000 throwaway sinks.
// written is read only after join.
TEST_F(LoggerTest, SinksMayChangeWhileOtherThreadsWrite) {
    logger_t channel(false, [] { return system_clock::now(); });
    std::atomic<int> received{0};
    channel.add_sink([&](const std::string&) { ++received; });
    std::atomic<bool> done{false};
    int written = 0;
    std::thread writer([&] {
        while (!done) {
            channel.write(level_t::info, "x");
            ++written;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        auto id = channel.add_sink([](const std::string&) {});
        channel.remove_sink(id);
    }
    done = true;
    writer.join();
    // Sinks coming and going never cost the steady sink a line.
    EXPECT_EQ(received, written);
}

class DailyFileTest : public LoggerTest {
protected:
    // The channel's clock: a fixed local start plus the real time elapsed since.
    clock_fn_t clock_from(system_clock::time_point start) {
        // The time starts at the fixed local date and moves forward with real elapsed time. A
        // start of 23:59:59 reaches midnight after about one real second.
        auto origin = std::chrono::steady_clock::now();
        return [start, origin] {
            return start + std::chrono::duration_cast<system_clock::duration>(
                               std::chrono::steady_clock::now() - origin);
        };
    }
    std::string log_text(const std::string& name) { return dir.read("log/" + name); }
};

TEST_F(DailyFileTest, WritesTodaysFileAndAppendsOnRestart) {
    auto clock = clock_from(local(2024, 3, 14, 12, 0, 0));
    // Each run has its own scheduler, channel and file, all destroyed at the end of the loop body.
    // The second run must append after the first in the same dated file.
    for (const char* text : {"first run", "second run"}) {
        task::scheduler_t scheduler(nullptr, clock);
        auto channel = std::make_shared<logger_t>(false, clock);
        sink::per_day_file_t file(channel, scheduler, clock);
        file.start("skivora");
        channel->write(level_t::info, text);
        // flush puts the buffered line on disk before the run's objects go.
        file.flush();
    }
    std::string content = log_text("skivora-20240314.log");
    EXPECT_NE(content.find("] [info] first run\n"), std::string::npos);
    EXPECT_NE(content.find("] [info] second run\n"), std::string::npos);
    EXPECT_LT(content.find("first run"), content.find("second run"));
}

TEST_F(DailyFileTest, RotatesAtLocalMidnight) {
    // One second before midnight. The scheduler is started only after the first line, then the
    // test waits up to ten seconds for the next day's file before writing again.
    auto clock = clock_from(local(2024, 3, 14, 23, 59, 59));
    task::scheduler_t scheduler(nullptr, clock);
    auto channel = std::make_shared<logger_t>(false, clock);
    sink::per_day_file_t file(channel, scheduler, clock);
    file.start("web");
    channel->write(level_t::info, "before midnight");
    scheduler.start();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(dir.path() / "log/web-20240315.log") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    channel->write(level_t::info, "after midnight");
    // The scheduler is stopped before the final flush.
    scheduler.stop();
    file.flush();
    EXPECT_NE(log_text("web-20240314.log").find("before midnight"), std::string::npos);
    EXPECT_EQ(log_text("web-20240314.log").find("after midnight"), std::string::npos);
    // "[2024-03-15 00:00:0" matches any stamp from 00:00:00 to 00:00:09, the first seconds of the
    // new file.
    EXPECT_NE(log_text("web-20240315.log").find("[2024-03-15 00:00:0"), std::string::npos);
    EXPECT_NE(log_text("web-20240315.log").find("after midnight"), std::string::npos);
}

TEST_F(DailyFileTest, LinesStopOnceTheFileOnDiskPassesTenMebibytes) {
    // The file starts 10 bytes under the cap. The first line takes it over the cap but is still
    // written, since the file was under the cap when it was written. Once flushed, the file on
    // disk is over the cap, so the second line is dropped.
    dir.write("log/cap-20240314.log", std::string(sink::max_file_bytes - 10, 'x'));
    auto clock = clock_from(local(2024, 3, 14, 8, 0, 0));
    task::scheduler_t scheduler(nullptr, clock);
    auto channel = std::make_shared<logger_t>(false, clock);
    sink::per_day_file_t file(channel, scheduler, clock);
    file.start("cap");
    channel->write(level_t::info, "still under the cap when written");
    file.flush();
    channel->write(level_t::info, "over the cap");
    file.flush();
    std::string content = log_text("cap-20240314.log");
    EXPECT_NE(content.find("still under the cap"), std::string::npos);
    EXPECT_EQ(content.find("over the cap"), std::string::npos);
}

// The lines that tell why a process died are in the file even when it dies at once after them.
TEST_F(DailyFileTest, LinesSurviveAKillRightAfterThem) {
    auto clock = clock_from(local(2024, 3, 14, 8, 0, 0));
    // The child writes two lines with no flush, then kills itself with SIGKILL, so no destructor
    // of its objects runs. The parent reaps it and checks that a signal ended it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        task::scheduler_t scheduler(nullptr, clock);
        auto channel = std::make_shared<logger_t>(false, clock);
        sink::per_day_file_t file(channel, scheduler, clock);
        file.start("skivora");
        channel->write(level_t::info, "first line");
        channel->write(level_t::error, "the last line before the kill");
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string killed = log_text("skivora-20240314.log");
    EXPECT_NE(killed.find("] [info] first line\n"), std::string::npos);
    EXPECT_NE(killed.find("] [error] the last line before the kill\n"), std::string::npos);

    // The next run goes on right after those lines: what the killed run had reserved goes.
    {
        // A normal run on the same file after the killed one.
        task::scheduler_t scheduler(nullptr, clock);
        auto channel = std::make_shared<logger_t>(false, clock);
        sink::per_day_file_t file(channel, scheduler, clock);
        file.start("skivora");
        channel->write(level_t::info, "next run");
    }
    const std::string text = log_text("skivora-20240314.log");
    EXPECT_EQ(text.find('\0'), std::string::npos);
    // The next run's line starts right after the killed run's last newline, with no gap between
    // them.
    EXPECT_NE(text.find("before the kill\n["), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("] [info] next run\n"));
}

// Two writers of one file (a second client starting while the first runs) lose no line.
TEST_F(DailyFileTest, TwoWritersOfOneFileKeepEveryLine) {
    auto clock = clock_from(local(2024, 3, 14, 8, 0, 0));
    task::scheduler_t scheduler(nullptr, clock);
    auto first_channel = std::make_shared<logger_t>(false, clock);
    auto second_channel = std::make_shared<logger_t>(false, clock);
    // Held by unique_ptr, so reset destroys it at a chosen point, after the second writer has come
    // and gone in its block. All four lines must be in the file; their order is not checked.
    auto first = std::make_unique<sink::per_day_file_t>(first_channel, scheduler, clock);
    first->start("skivora");
    first_channel->write(level_t::info, "first A");
    {
        sink::per_day_file_t second(second_channel, scheduler, clock);
        second.start("skivora");
        second_channel->write(level_t::warning, "second B");
    }
    first_channel->write(level_t::info, "first C");
    first->flush();
    first_channel->write(level_t::info, "first D");
    first.reset();
    const std::string text = log_text("skivora-20240314.log");
    for (const char* line : {"first A\n", "second B\n", "first C\n", "first D\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

TEST_F(DailyFileTest, UnwritableLogFolderWritesNothingAndDoesNotFail) {
    // A plain file named log stands where the folder belongs. start, write and flush must not
    // throw, and the file keeps its bytes.
    dir.write("log", "a file where the folder should be");
    auto clock = clock_from(local(2024, 3, 14, 8, 0, 0));
    task::scheduler_t scheduler(nullptr, clock);
    auto channel = std::make_shared<logger_t>(false, clock);
    sink::per_day_file_t file(channel, scheduler, clock);
    file.start("skivora");
    channel->write(level_t::error, "lost");
    file.flush();
    EXPECT_EQ(dir.read("log"), "a file where the folder should be");
}

TEST(NextLocalMidnight, IsTheStartOfTheNextDay) {
    // The second case crosses a month and a year.
    EXPECT_EQ(sink::next_local_midnight(local(2024, 3, 14, 9, 5, 0)), local(2024, 3, 15, 0, 0, 0));
    EXPECT_EQ(sink::next_local_midnight(local(2024, 12, 31, 23, 59, 59)),
              local(2025, 1, 1, 0, 0, 0));
}

}  // namespace
}  // namespace logger
