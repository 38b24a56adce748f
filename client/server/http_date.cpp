/*
 * Formats a time as a GMT HTTP date and parses the three accepted forms, telling them apart by
 * where the first comma falls. Parsing walks a string_view with small readers that each consume
 * what they match and fail otherwise. Field ranges are then checked, and timegm converts the
 * result.
 */
#include "client/server/http_date.hpp"

#include <array>
#include <cstdio>

namespace tovik::server {

namespace {

constexpr std::array<const char*, 7> day_names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int month_index(std::string_view name) {
    for (std::size_t i = 0; i < month_names.size(); ++i) {
        if (name == month_names[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Reads exactly digits characters. In a two-digit field, a leading blank counts for nothing, so "
// 6" gives 6. On failure, value may already be partly written.
bool read_number(std::string_view& text, std::size_t digits, int& value) {
    if (text.size() < digits) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = text[i];
        if (c == ' ' && digits == 2 && i == 0) {  // asctime pads the day with a blank
            continue;
        }
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    text.remove_prefix(digits);
    return true;
}

bool expect(std::string_view& text, std::string_view literal) {
    if (text.substr(0, literal.size()) != literal) {
        return false;
    }
    text.remove_prefix(literal.size());
    return true;
}

bool read_month(std::string_view& text, int& month) {
    month = month_index(text.substr(0, 3));
    if (month < 0) {
        return false;
    }
    text.remove_prefix(3);
    return true;
}

bool read_time(std::string_view& text, std::tm& tm) {
    return read_number(text, 2, tm.tm_hour) && expect(text, ":") &&
           read_number(text, 2, tm.tm_min) && expect(text, ":") && read_number(text, 2, tm.tm_sec);
}

std::optional<std::time_t> to_time(std::tm& tm) {
    // Only upper bounds are needed for hour, minute and second, because read_number yields no
    // negatives. A second of 60 is let through.
    if (tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60) {
        return std::nullopt;
    }
    return timegm(&tm);
}

}  // namespace

std::string format_http_date(std::time_t when) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    // The preferred form is 29 characters, so 40 bytes leave room for the terminator and for a
    // year wider than four digits.
    char text[40];
    // The modulo keeps both name lookups inside their arrays.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  day_names[tm.tm_wday % 7], tm.tm_mday, month_names[tm.tm_mon % 12],
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::optional<std::time_t> parse_http_date(std::string_view text) {
    std::tm tm{};
    int year = 0;
    const auto comma = text.find(',');
    // After "Sun, " is dropped, exactly the 24 characters "06 Nov 1994 08:49:37 GMT" must remain.
    if (comma == 3) {  // "Sun, 06 Nov 1994 08:49:37 GMT"
        text.remove_prefix(5);
        if (text.size() != 24 || !read_number(text, 2, tm.tm_mday) || !expect(text, " ") ||
            !read_month(text, tm.tm_mon) || !expect(text, " ") || !read_number(text, 4, year) ||
            !expect(text, " ") || !read_time(text, tm) || text != " GMT") {
            return std::nullopt;
        }
    } else if (comma != std::string_view::npos) {  // "Sunday, 06-Nov-94 08:49:37 GMT"
        // Skipping past the comma and one blank drops a day name of any length, leaving 22
        // characters such as "06-Nov-94 08:49:37 GMT".
        text.remove_prefix(comma + 2);
        if (text.size() != 22 || !read_number(text, 2, tm.tm_mday) || !expect(text, "-") ||
            !read_month(text, tm.tm_mon) || !expect(text, "-") || !read_number(text, 2, year) ||
            !expect(text, " ") || !read_time(text, tm) || text != " GMT") {
            return std::nullopt;
        }
        // Two-digit years pivot at 70, so "94" becomes 1994 and "05" becomes 2005.
        year += year < 70 ? 2000 : 1900;
    } else {  // "Sun Nov  6 08:49:37 1994"
        // The length is checked first, so remove_prefix(4) always has four characters to drop.
        // This leaves "Nov  6 08:49:37 1994" with its blank-padded day.
        if (text.size() != 24) {
            return std::nullopt;
        }
        text.remove_prefix(4);
        if (!read_month(text, tm.tm_mon) || !expect(text, " ") ||
            !read_number(text, 2, tm.tm_mday) || !expect(text, " ") || !read_time(text, tm) ||
            !expect(text, " ") || !read_number(text, 4, year) || !text.empty()) {
            return std::nullopt;
        }
    }
    // All three forms arrive here with year as a full number.
    tm.tm_year = year - 1900;
    return to_time(tm);
}

}  // namespace tovik::server
