/*
 * Appends pieces into the caller's buffer and keeps it terminated after each one. Once a piece
 * fails to fit, fits_ stays false and later pieces are dropped, leaving the text that fit.
 */
#include "platform/crash_dump/fixed_text.hpp"

#include <cstring>

namespace crash_dump {

fixed_text_t::fixed_text_t(std::span<char> out) : out_(out), fits_(!out.empty()) {
    if (fits_) {
        out_[0] = '\0';
    }
}

fixed_text_t& fixed_text_t::add(std::string_view text) {
    if (!fits_ || length_ + text.size() + 1 > out_.size()) {
        fits_ = false;
        return *this;
    }
    std::memcpy(out_.data() + length_, text.data(), text.size());
    length_ += text.size();
    out_[length_] = '\0';
    return *this;
}

fixed_text_t& fixed_text_t::add_decimal(unsigned long value, int width) {
    char digits[24];
    int count = 0;
    // Digits fill from the end of digits, with at least width of them: 7 with width 2 gives "07",
    // and 0 with width 1 gives "0".
    for (; count < static_cast<int>(sizeof digits) && (count < width || value != 0); value /= 10) {
        digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
    }
    return add({digits + sizeof digits - count, static_cast<std::size_t>(count)});
}

}  // namespace crash_dump
