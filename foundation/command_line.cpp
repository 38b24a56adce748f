/*
 * Splits one command-line text into arguments. A loop skips blanks, then gathers one argument
 * character by character while it tracks whether a quote is open, so blanks inside quotes stay in
 * the argument.
 */
#include "foundation/command_line.hpp"

namespace tovik {
namespace {

bool is_blank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

}  // namespace

std::vector<std::wstring> split_command_line(std::wstring_view text) {
    std::vector<std::wstring> arguments;
    std::size_t i = 0;
    const std::size_t n = text.size();
    for (;;) {
        while (i < n && is_blank(text[i])) {
            ++i;
        }
        // An empty or all-blank text yields no arguments, while a lone "" yields one empty
        // argument, because the argument is pushed even when nothing was added to it.
        if (i == n) {
            return arguments;
        }
        std::wstring argument;
        bool quoted = false;
        while (i < n && (quoted || !is_blank(text[i]))) {
            const wchar_t c = text[i];
            if (c == L'\\') {
                std::size_t end = i;
                while (end < n && text[end] == L'\\') {
                    ++end;
                }
                const std::size_t count = end - i;
                // Backslashes count only before a quote: three backslashes and a quote give one
                // backslash and a literal quote (3 / 2 = 1, odd), and two give one backslash,
                // after which the quote toggles grouping.
                if (end < n && text[end] == L'"') {
                    argument.append(count / 2, L'\\');
                    if (count % 2 == 1) {
                        argument.push_back(L'"');
                        ++end;
                    }
                } else {
                    argument.append(count, L'\\');
                }
                i = end;
            } else if (c == L'"') {
                // Inside quotes "" yields one literal quote and the group stays open; outside, a
                // quote only opens a group.
                if (quoted && i + 1 < n && text[i + 1] == L'"') {
                    argument.push_back(L'"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument.push_back(c);
                ++i;
            }
        }
        arguments.push_back(std::move(argument));
    }
}

}  // namespace tovik
