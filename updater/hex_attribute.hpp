#pragma once
// Numeric manifest attributes: unsigned base-16 text read like the standard library's
// unsigned conversion on a 32-bit unsigned long.
#include <cstdint>
#include <string_view>

namespace tovik {

// Leading blanks, a sign and "0x" are accepted and reading stops at the first character that
// is not a hexadecimal digit; an empty text is 0. Throws std::invalid_argument
// ("invalid stoul argument") when no digit can be read and std::out_of_range
// ("stoul argument out of range") when the value needs more than 32 bits.
std::uint32_t hex_attribute_value(std::wstring_view text);

}  // namespace tovik
