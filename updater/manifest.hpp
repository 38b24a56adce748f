#pragma once
// The XML manifest an update server publishes: "/filelist/file" elements and their attributes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// A patch that makes the file from an earlier version: a "patch" element inside "file".
struct manifest_patch_t {
    std::wstring from_crc;   // attribute "from_crc": CRC-32 of the earlier version, hexadecimal
    std::wstring from_size;  // attribute "from_size": its size in bytes, decimal
    std::wstring url;        // attribute "url": where the patch is, as "url" of "file"
};

// Attribute texts as written; a missing attribute is empty.
struct manifest_file_t {
    std::wstring name;
    std::wstring url;
    std::wstring crc;
    std::wstring time;
    std::wstring del;
    std::wstring ver;
    std::vector<manifest_patch_t> patches;  // in document order
};

// The file elements in document order; empty when the UTF-8 body is not an XML document.
std::optional<std::vector<manifest_file_t>> parse_manifest(std::string_view body);

}  // namespace tovik
