/*
 * Walks a format string one placeholder at a time for the format_rest templates.
 */
#include "foundation/log_format.hpp"

namespace logger::detail {

bool copy_to_placeholder(std::ostringstream& out, std::string_view& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t percent = text.find('%', i);
        // A lone '%' at the very end is written as it is.
        if (percent == std::string_view::npos || percent + 1 >= text.size()) {
            out << text.substr(i);
            text = {};
            return false;
        }
        out << text.substr(i, percent - i);
        if (text[percent + 1] == '%') {
            out << '%';
            i = percent + 2;
            continue;
        }
        // Consumes the text through the placeholder's letter: "a%%b%dc" writes "a%b" and leaves
        // "c".
        text.remove_prefix(percent + 2);
        return true;
    }
    text = {};
    return false;
}

}  // namespace logger::detail
