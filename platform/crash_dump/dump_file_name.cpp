/*
 * Turns a local time in seconds into the fixed-width dump name, and builds the hidden temporary
 * name, both through fixed_text_t so nothing allocates. civil_from_seconds splits the seconds into
 * a date and a time of day. format_dump_name then refuses any date that does not give four year
 * digits, so every name has the same length.
 */
#include "platform/crash_dump/dump_file_name.hpp"

#include "platform/crash_dump/fixed_text.hpp"

namespace crash_dump {

namespace {

struct civil_time_t {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a proleptic Gregorian date, counted in 400-year eras of 146097 days
// that start on 1 March, so that the leap day ends each year.
civil_time_t civil_from_seconds(std::int64_t seconds) {
    // Division truncates toward zero, so a negative remainder borrows a day. For -1, days is 0 and
    // rest is -1, which become rest 86399 and days -1, that is 1969-12-31 23:59:59.
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    // Floor division, so negative days fall in an earlier era. Tracing seconds 0 gives days
    // 719468, era 4, day_of_era 135080, year_of_era 369, day_of_year 306 and shifted_month 10.
    // That yields day 1, month 1 and year 369 + 1600 + 1 = 1970.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;
    civil_time_t time{};
    time.day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    time.month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    time.year = static_cast<std::int64_t>(year_of_era) + era * 400 + (time.month <= 2 ? 1 : 0);
    time.hour = static_cast<unsigned>(rest / 3600);
    time.minute = static_cast<unsigned>(rest % 3600 / 60);
    time.second = static_cast<unsigned>(rest % 60);
    return time;
}

}  // namespace

bool format_temporary_name(std::span<char> out, long pid) {
    return fixed_text_t(out)
        .add(".")
        .add_decimal(static_cast<unsigned long>(pid))
        .add(".dmp.part")
        .ok();
}

bool format_dump_name(std::span<char> out, std::string_view prefix, std::int64_t local_seconds) {
    const civil_time_t time = civil_from_seconds(local_seconds);
    if (time.year < 0 || time.year > 9999) {
        return false;
    }
    return fixed_text_t(out)
        .add(prefix)
        .add_decimal(static_cast<unsigned long>(time.year), 4)
        .add_decimal(time.month, 2)
        .add_decimal(time.day, 2)
        .add_decimal(time.hour, 2)
        .add_decimal(time.minute, 2)
        .add_decimal(time.second, 2)
        .add(".dmp")
        .ok();
}

}  // namespace crash_dump
