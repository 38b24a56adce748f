#pragma once
// Opening a URL with the desktop's default program.
#include <string>

namespace tovik {

// One argument for a started program's argument text, whatever blanks, quotes or backslashes
// the text holds.
std::wstring quoted_argument(const std::string& text);

// xdg-open with the URL: 0 when it started, else the error code.
int open_with_desktop(const std::string& url);

}  // namespace tovik
