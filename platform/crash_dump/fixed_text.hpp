#pragma once
// A terminated text built in a caller's fixed buffer: what code running in a crashed process
// uses instead of formatting libraries, which may allocate or lock.
#include <span>
#include <string_view>

namespace crash_dump {

class fixed_text_t {
public:
    explicit fixed_text_t(std::span<char> out);

    fixed_text_t& add(std::string_view text);
    // In decimal, with leading zeros up to width digits.
    fixed_text_t& add_decimal(unsigned long value, int width = 1);

    // True when everything added fitted, terminator included.
    bool ok() const { return fits_; }

private:
    std::span<char> out_;
    std::size_t length_ = 0;
    bool fits_;
};

}  // namespace crash_dump
