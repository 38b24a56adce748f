#pragma once
// Manifest documents for the updater's tests.
#include <cstdio>
#include <string>
#include <vector>

#include "updater/file_crc.hpp"

namespace testing_support {

// The CRC-32 of the content as a manifest writes it.
inline std::string crc_hex(const std::string& content) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", tovik::crc32_of(content));
    return text;
}

struct manifest_line_t {
    std::string name;
    std::string url;
    std::string crc;  // as written in the attribute
};

inline std::string manifest_text(const std::vector<manifest_line_t>& lines) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<filelist>\n";
    for (const auto& line : lines) {
        xml += "  <file name=\"" + line.name + "\" url=\"" + line.url + "\" crc=\"" + line.crc +
               "\" ver=\"1.0\" time=\"5f00aa11\" del=\"0\"/>\n";
    }
    return xml + "</filelist>\n";
}

}  // namespace testing_support
