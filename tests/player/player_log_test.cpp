/*
 * Tests parse_player_log, which turns the player's log text into a JSON array of time, level and
 * info entries for its latest records. It also tests read_player_log, which copies the end of the
 * log file to a working path and parses that copy. Records are walked backwards from the last one,
 * and only those at most ten seconds older than it survive, listed oldest first.
 */
#include "client/player/player_log.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "foundation/json_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using tovik::player::parse_player_log;

// Compact JSON of the parsed entries, so that a whole result can be compared as one text.
std::string entries(const std::string& log) {
    return tovik::to_compact_json(parse_player_log(log));
}

// The last record is at :10.500, so the one at :05.250 is 5.25 s older and kept, and the first is
// 20.5 s older and dropped. Info keeps its leading space, its tab becomes a space, and the bracket
// before the level is left out.
TEST(player_log, keeps_records_within_ten_seconds_of_the_newest) {
    const std::string log =
        "[2024-03-14 11:59:50.000] [main] [info] old\r\n"
        "[2024-03-14 12:00:05.250] [net] [warn] slow\tlink\r\n"
        "[2024-03-14 12:00:10.500] [net] [error] lost\r\n";
    EXPECT_EQ(entries(log),
              R"([{"info":" slow link","level":"warn","time":"2024-03-14 12:00:05.250"},)"
              R"({"info":" lost","level":"error","time":"2024-03-14 12:00:10.500"}])");
}

// Records also split at a bare carriage return. Lines that have no bracketed time text with a dot,
// including the one holding "no dot", are skipped.
TEST(player_log, one_entry_per_time_text_and_lines_that_are_no_records_skipped) {
    const std::string log =
        "no record here\r"
        "[2024-03-14 12:00:01.100] [info] first\r"
        "[2024-03-14 12:00:01.100] [info] second\r"
        "[no dot] [info] x\r";
    // Walked from the newest, so the later line of a time text is the one kept.
    EXPECT_EQ(entries(log),
              R"([{"info":" second","level":"info","time":"2024-03-14 12:00:01.100"}])");
}

// The last record by position sets the reference time, so a record whose time lies after it, here
// eight seconds later, is left out.
TEST(player_log, a_record_newer_than_the_last_one_is_left_out) {
    const std::string log =
        "[2024-03-14 12:00:09.000] [info] later\r"
        "[2024-03-14 12:00:01.000] [info] newest by position\r";
    EXPECT_EQ(
        entries(log),
        R"([{"info":" newest by position","level":"info","time":"2024-03-14 12:00:01.000"}])");
}

// Twelve records a second apart run from :10 to :21. Counting back from :21, :11 is exactly ten
// seconds older and still kept, so eleven remain and :10 falls out.
TEST(player_log, examines_at_most_eleven_records) {
    std::string log;
    for (int second = 10; second < 22; ++second) {
        log += "[2024-03-14 12:00:" + std::to_string(second) + ".000] [info] m\r";
    }
    const Json::Value list = parse_player_log(log);
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list[0]["time"], "2024-03-14 12:00:11.000");
}

// With no log file the copy fails and the result is an empty array. The logger receives two lines,
// the second starting with the copy failure text.
TEST(player_log, a_missing_log_gives_no_entries_and_a_log_line) {
    testing_support::temp_dir_t dir;
    std::vector<std::string> lines;
    const Json::Value list = tovik::player::read_player_log(
        dir.path() / "Varnel/logs/varnel.log", dir.path() / "varnel.log",
        [&](logger::level_t, const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(list, Json::Value(Json::arrayValue));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("copy file failed：", 0), 0u);
}

// The copy at the working path ends up byte for byte equal to the source.
TEST(player_log, reads_through_a_working_copy) {
    testing_support::temp_dir_t dir;
    dir.write("Varnel/logs/varnel.log", "[2024-03-14 12:00:01.000] [info] hi\r\n");
    const Json::Value list = tovik::player::read_player_log(dir.path() / "Varnel/logs/varnel.log",
                                                            dir.path() / "varnel.log", nullptr);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(dir.read("varnel.log"), "[2024-03-14 12:00:01.000] [info] hi\r\n");
}

// A log of many records with the given text per record, the last ones a second apart.
std::string long_log(std::size_t records, std::size_t info_bytes) {
    std::string log;
    const std::string info(info_bytes, 'i');
    for (std::size_t i = 0; i < records; ++i) {
        // Seconds wrap every 60 records and the millisecond field stays at three digits, from 100
        // to 999, so every line is a well-formed record.
        const std::size_t second = i % 60;
        log += "[2024-03-14 12:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second) +
               "." + std::to_string(100 + i % 900) + "] [info] " + info + "\r\n";
    }
    return log;
}

struct tail_case_t {
    const char* name;
    std::size_t records;
    std::size_t info_bytes;
};

class player_log_tail : public ::testing::TestWithParam<tail_case_t> {};

// Whatever the log's size, the copy is at most 1 MiB and is a suffix of the log, yet its entries
// equal those from parsing the whole log.
TEST_P(player_log_tail, reads_only_the_end_and_finds_what_the_whole_log_holds) {
    testing_support::temp_dir_t dir;
    const std::string log = long_log(GetParam().records, GetParam().info_bytes);
    dir.write("Varnel/logs/varnel.log", log);
    const Json::Value list = tovik::player::read_player_log(dir.path() / "Varnel/logs/varnel.log",
                                                            dir.path() / "varnel.log", nullptr);
    EXPECT_EQ(list, parse_player_log(log));
    EXPECT_FALSE(list.empty());
    const std::string copy = dir.read("varnel.log");
    EXPECT_LE(copy.size(), 1024u * 1024u);
    EXPECT_TRUE(log.ends_with(copy));
}

// About 100000 records of roughly 76 bytes each overflow the 1 MiB tail, and 400 records of 20000
// bytes come to several megabytes.
INSTANTIATE_TEST_SUITE_P(logs, player_log_tail,
                         ::testing::Values(tail_case_t{"many_short_records", 100000, 40},
                                           // Eleven records do not fit the first piece read.
                                           tail_case_t{"records_longer_than_the_first_piece", 400,
                                                       20000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO blocks an ordinary open for reading until a writer appears, yet here the read must return
// an empty array.
TEST(player_log, a_fifo_at_the_log_path_gives_no_entries_without_blocking) {
    testing_support::temp_dir_t dir;
    std::filesystem::create_directories(dir.path() / "Varnel/logs");
    ASSERT_EQ(::mkfifo((dir.path() / "Varnel/logs/varnel.log").c_str(), 0600), 0);
    const Json::Value list = tovik::player::read_player_log(dir.path() / "Varnel/logs/varnel.log",
                                                            dir.path() / "varnel.log", nullptr);
    EXPECT_EQ(list, Json::Value(Json::arrayValue));
}

}  // namespace
