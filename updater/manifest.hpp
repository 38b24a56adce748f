#pragma once
// The XML manifest an update server publishes: "/filelist/file" elements and their attributes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Attribute texts as written; a missing attribute is empty.
struct manifest_file_t {
    std::wstring name;
    std::wstring url;
    std::wstring crc;
    std::wstring time;
    std::wstring del;
    std::wstring ver;
};

// The file elements in document order; empty when the UTF-8 body is not an XML document.
std::optional<std::vector<manifest_file_t>> parse_manifest(std::string_view body);

}  // namespace tovik
