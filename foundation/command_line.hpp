#pragma once
// Splits an argument text into arguments by the Windows command-line rules, so that one text
// means the same arguments for the programs we start on every system.
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Blanks and tabs separate arguments; double quotes group; 2n backslashes before a quote give n
// backslashes and a grouping quote, 2n+1 give n backslashes and a literal quote; inside quotes
// "" is a literal quote; other backslashes are literal.
std::vector<std::wstring> split_command_line(std::wstring_view arguments);

}  // namespace tovik
