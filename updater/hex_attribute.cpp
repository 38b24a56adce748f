#include "updater/hex_attribute.hpp"

#include <cwctype>
#include <limits>
#include <stdexcept>

namespace tovik {
namespace {

int hex_digit(wchar_t c) {
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'a' && c <= L'f') {
        return c - L'a' + 10;
    }
    if (c >= L'A' && c <= L'F') {
        return c - L'A' + 10;
    }
    return -1;
}

}  // namespace

std::uint32_t hex_attribute_value(std::wstring_view text) {
    if (text.empty()) {
        return 0;
    }
    std::size_t at = 0;
    while (at < text.size() && std::iswspace(static_cast<wint_t>(text[at]))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) {
        negative = text[at] == L'-';
        ++at;
    }
    // "0x" counts as a prefix only when a digit follows; otherwise the "0" is the number.
    if (at + 2 < text.size() && text[at] == L'0' &&
        (text[at + 1] == L'x' || text[at + 1] == L'X') && hex_digit(text[at + 2]) >= 0) {
        at += 2;
    }
    constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t value = 0;
    bool any_digit = false;
    bool too_large = false;
    for (; at < text.size(); ++at) {
        int digit = hex_digit(text[at]);
        if (digit < 0) {
            break;
        }
        any_digit = true;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > limit) {
            too_large = true;
            value = limit;  // keep scanning the digits without overflowing
        }
    }
    if (!any_digit) {
        throw std::invalid_argument("invalid stoul argument");
    }
    if (too_large) {
        throw std::out_of_range("stoul argument out of range");
    }
    auto result = static_cast<std::uint32_t>(value);
    // A minus sign negates in unsigned arithmetic, as the C library does.
    return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

}  // namespace tovik
