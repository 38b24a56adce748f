#pragma once
// Conversions between narrow texts (UTF-8, code page 936) and wide strings; never throw,
// empty on input that cannot be converted.
#include <string>
#include <string_view>

namespace tovik {

std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);
std::wstring cp936_to_wide(std::string_view text);
std::string wide_to_cp936(std::wstring_view text);

}  // namespace tovik
