#include "platform/crash_dump/dump_file_name.hpp"

#include <cstring>

namespace crash_dump {

namespace {

struct civil_time_t {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a proleptic Gregorian date, counted in 400-year eras of 146097 days
// that start on 1 March, so that the leap day ends each year.
civil_time_t civil_from_seconds(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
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

char* put_digits(char* at, std::int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

}  // namespace

bool format_temporary_name(std::span<char> out, long pid) {
    char digits[24];
    int count = 0;
    for (auto value = static_cast<unsigned long>(pid); count == 0 || value != 0; value /= 10) {
        digits[count++] = static_cast<char>('0' + value % 10);
    }
    constexpr std::string_view suffix = ".dmp.part";
    if (1 + static_cast<std::size_t>(count) + suffix.size() + 1 > out.size()) {
        return false;
    }
    char* at = out.data();
    *at++ = '.';
    while (count > 0) {
        *at++ = digits[--count];
    }
    std::memcpy(at, suffix.data(), suffix.size());
    at[suffix.size()] = '\0';
    return true;
}

bool format_dump_name(std::span<char> out, std::string_view prefix, std::int64_t local_seconds) {
    constexpr std::string_view extension = ".dmp";
    const std::size_t length = prefix.size() + 14 + extension.size();
    const civil_time_t time = civil_from_seconds(local_seconds);
    if (length + 1 > out.size() || time.year < 0 || time.year > 9999) {
        return false;
    }
    char* at = out.data();
    std::memcpy(at, prefix.data(), prefix.size());
    at += prefix.size();
    at = put_digits(at, time.year, 4);
    at = put_digits(at, time.month, 2);
    at = put_digits(at, time.day, 2);
    at = put_digits(at, time.hour, 2);
    at = put_digits(at, time.minute, 2);
    at = put_digits(at, time.second, 2);
    std::memcpy(at, extension.data(), extension.size());
    at[extension.size()] = '\0';
    return true;
}

}  // namespace crash_dump
