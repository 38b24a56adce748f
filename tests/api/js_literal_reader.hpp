#pragma once
// Reads a single-quoted script literal the way a page's script engine does, so tests can check
// what a page receives. Returns false for a literal that would not parse or would end early.
#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

inline void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// body is what stands between the quotes of '...'.
inline bool read_js_literal(std::string_view body, std::string& text) {
    text.clear();
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\'' || c == '\n' || c == '\r') {
            return false;  // ends the literal or breaks the script
        }
        if (body.substr(i).starts_with("\xE2\x80\xA8") ||
            body.substr(i).starts_with("\xE2\x80\xA9")) {
            return false;  // line terminators, as older engines treat them
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        if (++i == body.size()) {
            return false;
        }
        switch (body[i]) {
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            case 'u': {
                if (i + 4 >= body.size()) {
                    return false;
                }
                append_utf8(text, static_cast<std::uint32_t>(
                                      std::stoul(std::string(body.substr(i + 1, 4)), nullptr, 16)));
                i += 4;
                break;
            }
            default:
                text += body[i];
                break;  // \\ \' \" and any other escaped character
        }
    }
    return true;
}

// For "f('...')": the literal's text, or false when the script is not one such call.
inline bool read_call_argument(std::string_view script, std::string_view function,
                               std::string& text) {
    const std::string head = std::string(function) + "('";
    if (!script.starts_with(head) || !script.ends_with("')")) {
        return false;
    }
    return read_js_literal(script.substr(head.size(), script.size() - head.size() - 2), text);
}

}  // namespace testing_support
