/*
 * Turns any text into the body of a single-quoted script literal. js_literal_encode escapes
 * character by character. js_literal_escape first drops line feeds, then encodes.
 */
#include "client/api/js_literal.hpp"

namespace tovik {
namespace {

// UTF-8 of the two line terminators that also end a script literal.
constexpr std::string_view line_separator = "\xE2\x80\xA8";
constexpr std::string_view paragraph_separator = "\xE2\x80\xA9";

}  // namespace

std::string js_literal_encode(std::string_view text) {
    std::string out;
    // The reserve allows one eighth more for escapes; a longer result just grows.
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                continue;
            case '\'':
                // Example: it's becomes it\'s, which the script reads back as it's.
                out += "\\'";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            default:
                break;
        }
        const std::string_view rest = text.substr(i);
        if (rest.starts_with(line_separator)) {
            out += "\\u2028";
            // The loop's own ++i adds the last step, so the index moves past every byte of the
            // separator.
            i += line_separator.size() - 1;
        } else if (rest.starts_with(paragraph_separator)) {
            out += "\\u2029";
            i += paragraph_separator.size() - 1;
        } else {
            out += c;
        }
    }
    return out;
}

std::string js_literal_escape(std::string_view text) {
    std::string without_line_feeds;
    without_line_feeds.reserve(text.size());
    for (const char c : text) {
        // Carriage returns are kept and become \r; only line feeds are dropped.
        if (c != '\n') {
            without_line_feeds += c;
        }
    }
    return js_literal_encode(without_line_feeds);
}

}  // namespace tovik
