#include "client/browser/lone_surrogates.hpp"

#include <cctype>
#include <optional>

namespace tovik::browser {
namespace {

constexpr std::string_view replacement = "\\ufffd";

// The code unit of a "\uXXXX" escape starting at at; none when there is no such escape.
std::optional<unsigned> escaped_unit(std::string_view json, std::size_t at) {
    // An escape needs all six bytes: a backslash, u and four hex digits.
    if (at + 6 > json.size() || json[at] != '\\' || json[at + 1] != 'u') {
        return std::nullopt;
    }
    unsigned unit = 0;
    for (std::size_t digit = at + 2; digit < at + 6; ++digit) {
        const unsigned char c = static_cast<unsigned char>(json[digit]);
        if (!std::isxdigit(c)) {
            return std::nullopt;
        }
        unit = unit * 16 +
               static_cast<unsigned>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return unit;
}

bool high(unsigned unit) {
    return unit >= 0xd800 && unit <= 0xdbff;
}

bool low(unsigned unit) {
    return unit >= 0xdc00 && unit <= 0xdfff;
}

}  // namespace

std::string replace_lone_surrogates(std::string_view json, bool& found) {
    found = false;
    std::string mended;
    mended.reserve(json.size());
    for (std::size_t at = 0; at < json.size();) {
        if (json[at] != '\\') {
            mended += json[at++];
            continue;
        }
        const auto unit = escaped_unit(json, at);
        if (!unit) {
            // Any other escape, an escaped backslash included, is kept whole.
            mended += json.substr(at, 2);
            at += 2;
            continue;
        }
        if (high(*unit)) {
            const auto next = escaped_unit(json, at + 6);
            if (next && low(*next)) {
                mended += json.substr(at, 12);
                at += 12;
                continue;
            }
        }
        if (high(*unit) || low(*unit)) {
            mended += replacement;
            found = true;
        } else {
            mended += json.substr(at, 6);
        }
        at += 6;
    }
    return mended;
}

}  // namespace tovik::browser
