#pragma once
// Manifest documents for the updater's tests.
#include <sodium.h>

#include <array>
#include <cstdint>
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

// The SHA-256 of the content as a signed manifest writes it.
inline std::string sha256_hex(const std::string& content) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(content.data()),
                       content.size());
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

// Other content with the CRC-32 of original: forged followed by four bytes that steer the
// CRC-32 to that value (the register is run backwards from the wanted value).
inline std::string same_crc_as(const std::string& original, const std::string& forged) {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t at = 0; at < 256; ++at) {
        std::uint32_t value = at;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        }
        table[at] = value;
    }
    std::uint32_t wanted = ~tovik::crc32_of(original);
    for (int step = 0; step < 4; ++step) {
        std::uint32_t index = 0;
        while (table[index] >> 24 != wanted >> 24) {
            ++index;
        }
        wanted = ((wanted ^ table[index]) << 8) | index;
    }
    const std::uint32_t tail = wanted ^ ~tovik::crc32_of(forged);
    std::string result = forged;
    for (int byte = 0; byte < 4; ++byte) {
        result += static_cast<char>((tail >> (8 * byte)) & 0xFF);
    }
    return result;
}

struct manifest_line_t {
    std::string name;
    std::string url;
    std::string crc;     // as written in the attribute
    std::string sha256;  // as written in the attribute; none when empty
};

// issued: the root element's issue time; none when empty.
inline std::string manifest_text(const std::vector<manifest_line_t>& lines,
                                 const std::string& issued = "") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<filelist";
    xml += issued.empty() ? ">\n" : " issued=\"" + issued + "\">\n";
    for (const auto& line : lines) {
        xml += "  <file name=\"" + line.name + "\" url=\"" + line.url + "\" crc=\"" + line.crc +
               "\" ver=\"1.0\" time=\"5f00aa11\" del=\"0\"";
        xml += line.sha256.empty() ? "" : " sha256=\"" + line.sha256 + "\"";
        xml += "/>\n";
    }
    return xml + "</filelist>\n";
}

}  // namespace testing_support
