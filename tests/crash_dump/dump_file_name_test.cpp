// Dump names carry the local time of the crash; the handler builds them without the C library's
// time functions, so they are checked against those here.
#include "platform/crash_dump/dump_file_name.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

std::int64_t seconds_of(int year, int month, int day, int hour, int minute, int second) {
    std::tm civil{};
    civil.tm_year = year - 1900;
    civil.tm_mon = month - 1;
    civil.tm_mday = day;
    civil.tm_hour = hour;
    civil.tm_min = minute;
    civil.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&civil));
}

struct name_case_t {
    int year, month, day, hour, minute, second;
    const char* stamp;
};

TEST(DumpFileName, WritesTheDateAndTimeAfterThePrefix) {
    const name_case_t cases[] = {
        {2024, 3, 14, 9, 5, 0, "20240314090500"},
        {1970, 1, 1, 0, 0, 0, "19700101000000"},
        {2024, 2, 29, 23, 59, 59, "20240229235959"},  // leap day
        {2000, 3, 1, 0, 0, 1, "20000301000001"},      // leap century
        {2100, 3, 1, 12, 0, 0, "21000301120000"},     // century without a leap day
        {1999, 12, 31, 23, 59, 59, "19991231235959"},
        {1969, 12, 31, 23, 59, 59, "19691231235959"},  // before the epoch
        {9999, 12, 31, 23, 59, 59, "99991231235959"},
    };
    for (const name_case_t& c : cases) {
        char name[64];
        ASSERT_TRUE(crash_dump::format_dump_name(
            name, "skivora[1.0.1.0]-",
            seconds_of(c.year, c.month, c.day, c.hour, c.minute, c.second)));
        EXPECT_EQ(std::string(name), std::string("skivora[1.0.1.0]-") + c.stamp + ".dmp");
    }
}

TEST(DumpFileName, RefusesWhatDoesNotFit) {
    char exact[sizeof "update[1.0.1.0]-20240314090500.dmp"];
    EXPECT_TRUE(
        crash_dump::format_dump_name(exact, "update[1.0.1.0]-", seconds_of(2024, 3, 14, 9, 5, 0)));
    char short_by_one[sizeof exact - 1];
    EXPECT_FALSE(crash_dump::format_dump_name(short_by_one, "update[1.0.1.0]-",
                                              seconds_of(2024, 3, 14, 9, 5, 0)));
    char name[64];
    EXPECT_FALSE(crash_dump::format_dump_name(name, "x-", seconds_of(10000, 1, 1, 0, 0, 0)));
}

TEST(DumpFileName, TemporaryNameIsHiddenAndCarriesTheProcessId) {
    char name[32];
    ASSERT_TRUE(crash_dump::format_temporary_name(name, 4242));
    EXPECT_EQ(std::string(name), ".4242.dmp.part");
    char tiny[8];
    EXPECT_FALSE(crash_dump::format_temporary_name(tiny, 4242));
}

}  // namespace
