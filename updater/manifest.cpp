/*
 * Reads the update server's XML manifest with pugixml. parse_manifest gathers the file elements
 * and their patch children, and manifest_issued reads the root's issued attribute; each parses the
 * body on its own.
 */
#include "updater/manifest.hpp"

#include <pugixml.hpp>

#include <charconv>
#include <cstring>

#include "foundation/text_conversion.hpp"

namespace tovik {
namespace {

std::wstring attribute_text(const pugi::xml_node& node, const char* name) {
    // as_string yields an empty text for a missing attribute, so absent and empty read alike.
    return utf8_to_wide(node.attribute(name).as_string());
}

}  // namespace

std::optional<std::vector<manifest_file_t>> parse_manifest(std::string_view body) {
    pugi::xml_document document;
    pugi::xml_parse_result parsed =
        document.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        return std::nullopt;
    }
    std::vector<manifest_file_t> files;
    // Only file elements directly under a root named filelist are taken; a valid document without
    // that root gives an empty list, not nothing.
    for (const pugi::xpath_node& selected : document.select_nodes("/filelist/file")) {
        const pugi::xml_node node = selected.node();
        files.push_back({attribute_text(node, "name"), attribute_text(node, "url"),
                         attribute_text(node, "crc"), attribute_text(node, "time"),
                         attribute_text(node, "del"), attribute_text(node, "ver"),
                         attribute_text(node, "sha256")});
        for (const pugi::xml_node& patch : node.children("patch")) {
            files.back().patches.push_back({attribute_text(patch, "from_crc"),
                                            attribute_text(patch, "from_size"),
                                            attribute_text(patch, "url")});
        }
    }
    return files;
}

std::optional<std::uint64_t> manifest_issued(std::string_view body) {
    pugi::xml_document document;
    if (!document.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8)) {
        return std::nullopt;
    }
    const char* text = document.child("filelist").attribute("issued").as_string();
    const char* end = text + std::strlen(text);
    std::uint64_t issued = 0;
    auto [stop, error] = std::from_chars(text, end, issued);
    // The whole attribute must be digits: a missing or empty attribute, "12a", "-5" or a number
    // beyond 64 bits gives nothing.
    if (text == end || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return issued;
}

}  // namespace tovik
