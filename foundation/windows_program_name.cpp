/*
 * Strips a case-insensitive ".exe" suffix, so "Game.EXE" gives "Game"; a name without the suffix,
 * or one that is only ".exe", gives nothing.
 */
#include "foundation/windows_program_name.hpp"

#include <algorithm>
#include <cwctype>

namespace tovik {

std::optional<std::wstring> without_exe_suffix(std::wstring_view name) {
    constexpr std::wstring_view suffix = L".exe";
    if (name.size() <= suffix.size()) {
        return std::nullopt;
    }
    const std::wstring_view tail = name.substr(name.size() - suffix.size());
    if (!std::equal(tail.begin(), tail.end(), suffix.begin(), [](wchar_t a, wchar_t b) {
            // Only the name's characters are lowered, because the suffix is already lower case.
            return std::towlower(static_cast<wint_t>(a)) == static_cast<wint_t>(b);
        })) {
        return std::nullopt;
    }
    return std::wstring(name.substr(0, name.size() - suffix.size()));
}

}  // namespace tovik
