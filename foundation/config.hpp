#pragma once
// The programs' INI settings under config/, with paths relative to the executable's directory.
#include <cstddef>
#include <string>

namespace tovik {

// Values hold at most this many characters (the profile buffer's size less its terminator).
inline constexpr std::size_t ini_value_chars = 255;

std::wstring read_ini_value(const std::wstring& path, const std::wstring& section,
                            const std::wstring& key, const std::wstring& def);

bool write_ini_value(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                     const std::wstring& value);

// True for an unsigned decimal number whose low eight bits are 1 ("1", "257"), or for exactly
// "true" when the text is no number.
bool ini_text_to_bool(const std::wstring& text);

}  // namespace tovik
