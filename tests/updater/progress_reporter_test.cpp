/*
 * Tests the text side of progress reporting: the status text picked for each progress kind, the
 * truncated percentage, the console bar line, and how progress_reporter_t writes to a terminal
 * stream and to a log. The reporter test feeds a sequence of reports into a temporary file used as
 * the terminal, then reads it back and counts what was drawn and what was logged.
 */
#include "updater/progress_reporter.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/updater/fake_update_system.hpp"
#include "updater/auto_updater.hpp"

namespace {

using tovik::progress_kind::checking;
using tovik::progress_kind::downloading;
using tovik::progress_kind::failed;
using tovik::progress_kind::finished;
using tovik::progress_kind::replacing;

TEST(ProgressReporter, StatusTextsFollowTheKind) {
    // Checking with nothing done yet has no text; kind 4 is none of the named kinds and has no
    // text either.
    EXPECT_EQ(tovik::progress_status_text(checking, 0), "");
    EXPECT_EQ(tovik::progress_status_text(checking, 1), "正在启动...");
    EXPECT_EQ(tovik::progress_status_text(downloading, 4), "正在更新...");
    EXPECT_EQ(tovik::progress_status_text(replacing, 7), "正在更新...");
    EXPECT_EQ(tovik::progress_status_text(finished, 9), "更新完成！");
    EXPECT_EQ(tovik::progress_status_text(failed, 5), "升级失败！");
    EXPECT_EQ(tovik::progress_status_text(4, 5), "");
}

TEST(ProgressReporter, PercentIsTruncated) {
    EXPECT_EQ(tovik::progress_percent(downloading, 0, 12), 0u);
    EXPECT_EQ(tovik::progress_percent(downloading, 6, 12), 50u);
    // 2 of 3 is 66.67 percent, cut down to 66; finished gives 100 even with a zero total, while
    // failed with a zero total gives 0.
    EXPECT_EQ(tovik::progress_percent(downloading, 2, 3), 66u);
    EXPECT_EQ(tovik::progress_percent(finished, 12, 12), 100u);
    EXPECT_EQ(tovik::progress_percent(finished, 0, 0), 100u);
    EXPECT_EQ(tovik::progress_percent(failed, 0, 0), 0u);
}

TEST(ProgressReporter, DrawsABarWithPercentAndStatus) {
    // Filled cells are percent times width over 100, so 50% of 10 cells is five #, and the
    // percentage is padded to three characters.
    EXPECT_EQ(tovik::progress_bar_line(50, "正在更新...", 10), "[#####-----]  50% 正在更新...");
    EXPECT_EQ(tovik::progress_bar_line(0, "正在启动...", 4), "[----]   0% 正在启动...");
    EXPECT_EQ(tovik::progress_bar_line(100, "更新完成！", 4), "[####] 100% 更新完成！");
}

TEST(ProgressReporter, LogsStagesAndRedrawsOnlyChanges) {
    testing_support::log_record_t log;
    std::FILE* terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    {
        tovik::progress_reporter_t reporter(log.fn(), terminal);
        reporter(checking, 0, 300);  // a fresh window's text
        reporter(checking, 1, 300);  // nothing visible changes
        reporter(checking, 2, 300);
        reporter(downloading, 150, 300);
        reporter(failed, 151, 300);
    }
    std::rewind(terminal);
    std::string drawn;
    char buffer[512];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, terminal)) {
        drawn.append(buffer, got);
    }
    std::fclose(terminal);
    auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (auto at = drawn.find(text); at != std::string::npos; at = drawn.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    // Three carriage returns for three redraws: checking 0 shows nothing and checking 2 repeats
    // checking 1, so only checking 1, downloading and failed draw; the failed line alone ends with
    // erase-to-end-of-line and a newline, and 151 of 300 still shows 50%.
    EXPECT_EQ(count("\r"), 3u);
    EXPECT_EQ(count("  0% 正在启动..."), 1u);
    EXPECT_EQ(count(" 50% 正在更新..."), 1u);
    EXPECT_EQ(count(" 50% 升级失败！\033[K\n"), 1u);
    // Every report is logged; the first report of a kind is at info with the kind's number, as
    // progress[5] for failed, and the repeated checking at index 1 is at debug.
    ASSERT_EQ(log.lines.size(), 5u);
    EXPECT_EQ(log.lines[0], std::pair(logger::level_t::info, std::string("progress[0] 0/300")));
    EXPECT_EQ(log.lines[1].first, logger::level_t::debug);
    EXPECT_EQ(log.lines[3], std::pair(logger::level_t::info, std::string("progress[1] 150/300")));
    EXPECT_EQ(log.lines[4], std::pair(logger::level_t::info, std::string("progress[5] 151/300")));
}

}  // namespace
