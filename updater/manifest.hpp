#pragma once
// The XML manifest an update server publishes: "/filelist/file" elements and their attributes.
#include <cstdint>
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
    std::wstring sha256;
    std::vector<manifest_patch_t> patches;  // in document order
};

// The file elements in document order; empty when the UTF-8 body is not an XML document.
std::optional<std::vector<manifest_file_t>> parse_manifest(std::string_view body);

// The issue time of a signed manifest: the "issued" attribute of its root element, decimal
// digits (seconds since 1970 as a rule; any number that grows with each publication will do).
// Empty when the body is no XML document or the attribute is missing or no such number.
std::optional<std::uint64_t> manifest_issued(std::string_view body);

}  // namespace tovik
