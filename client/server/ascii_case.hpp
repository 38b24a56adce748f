#pragma once
// Case-insensitive matching of ASCII protocol texts (header names, options, extensions).
#include <string_view>

namespace tovik::server {

// True when text equals lower, an all-lower-case literal, ignoring the case of ASCII letters.
inline bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace tovik::server
