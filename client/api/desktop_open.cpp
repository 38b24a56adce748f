/*
 * Builds the argument text for starting a program and uses it to open a URL with the desktop's
 * opener. Backslashes count as literal unless they come before a quote or the closing quote, which
 * is why runs of them are counted and doubled there.
 */
#include "client/api/desktop_open.hpp"

#include <cerrno>

#include "foundation/platform_constants.hpp"
#include "foundation/process.hpp"
#include "foundation/text_conversion.hpp"

namespace tovik {

std::wstring quoted_argument(const std::string& text) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : utf8_to_wide(text)) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Example: a, \, ", b gives a then three backslashes and the quote, so the whole reads
        // "a\\\"b" and the program gets a\"b back.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

int open_with_desktop(const std::string& url) {
    // Any failure to start is reported as ENOENT, whatever its cause.
    return start_process(utf8_to_wide(std::string(platform::desktop_opener)), quoted_argument(url))
               ? 0
               : ENOENT;
}

}  // namespace tovik
