/*
 * Keeps each manifest in one file named after the CRC-32 of its URL, and reads it back only when
 * the whole file checks out. keep writes a format line, the URL, the two validators, and the sizes
 * of the signature and body, then those bytes raw after an empty line. find walks the same lines
 * in the same order and refuses anything out of step. Different URLs can share a CRC, so the URL
 * is stored too and find compares it; a file written for another URL then counts as absent.
 */
#include "updater/kept_manifest.hpp"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "foundation/whole_file.hpp"
#include "updater/file_crc.hpp"

namespace tovik {
namespace {

// The file: a first line naming the format, then "url", "etag", "last-modified", "signature"
// and "body" lines, the last two giving the sizes of the signature and body bytes that follow
// the empty line, in this order.
constexpr std::string_view format_line = "skivora kept manifest 1";

// True for any byte below space and for DEL; bytes from 0x80 up, as in UTF-8 text, pass.
bool has_control_bytes(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// The value of the next "name: value" line, advancing text past it.
std::optional<std::string_view> next_value(std::string_view& text, std::string_view name) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view line = text.substr(0, end);
    // The line is consumed even when it does not match, so find can read every field in a row and
    // check all the results together afterwards.
    text.remove_prefix(end + 1);
    // Both the name and the separator must match: for name "etag", "etag: abc" gives "abc" and
    // "etag: " gives an empty value, while "etag:abc" and "etags: abc" give nothing.
    if (line.substr(0, name.size()) != name || line.substr(name.size(), 2) != ": ") {
        return std::nullopt;
    }
    return line.substr(name.size() + 2);
}

std::optional<std::size_t> size_value(std::string_view& text, std::string_view name) {
    std::optional<std::string_view> value = next_value(text, name);
    std::size_t size = 0;
    // from_chars must consume the whole value: "12" gives 12, while "", "12 " and "-1" give
    // nothing.
    if (!value || value->empty() ||
        std::from_chars(value->data(), value->data() + value->size(), size).ptr !=
            value->data() + value->size()) {
        return std::nullopt;
    }
    return size;
}

}  // namespace

kept_manifests_t::kept_manifests_t(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path kept_manifests_t::file_for(const std::string& url) const {
    char name[32];
    std::snprintf(name, sizeof name, "%08X.manifest", crc32_of(url));
    return folder_ / name;
}

std::optional<kept_manifest_t> kept_manifests_t::find(const std::string& url) const {
    std::optional<std::string> bytes = read_regular_file(file_for(url));
    if (!bytes) {
        return std::nullopt;
    }
    std::string_view text = *bytes;
    kept_manifest_t kept;
    if (text.substr(0, format_line.size() + 1) != std::string(format_line) + "\n") {
        return std::nullopt;
    }
    text.remove_prefix(format_line.size() + 1);
    std::optional<std::string_view> kept_url = next_value(text, "url");
    std::optional<std::string_view> etag = next_value(text, "etag");
    std::optional<std::string_view> last_modified = next_value(text, "last-modified");
    // The signature and body are stored back to back with no separator, so these sizes mark the
    // split. With 88 and 1200, exactly 1289 characters must follow the last size line, the empty
    // line included.
    std::optional<std::size_t> signature_size = size_value(text, "signature");
    std::optional<std::size_t> body_size = size_value(text, "body");
    // The validators go back to the server in request headers, so they must be header-safe.
    if (!kept_url || *kept_url != url || !etag || !last_modified || !signature_size || !body_size ||
        has_control_bytes(*etag) || has_control_bytes(*last_modified) ||
        text.substr(0, 1) != "\n" || text.size() - 1 != *signature_size + *body_size) {
        return std::nullopt;
    }
    text.remove_prefix(1);
    kept.etag = *etag;
    kept.last_modified = *last_modified;
    // The signature comes first, and the body fills the rest.
    kept.signature = text.substr(0, *signature_size);
    kept.body = text.substr(*signature_size);
    return kept;
}

bool kept_manifests_t::keep(const std::string& url, const kept_manifest_t& manifest) const {
    const std::filesystem::path file = file_for(url);
    std::error_code error;
    // With no validators, or with a value that could not be written back as one line or sent in a
    // header, the old file is only removed; a file that is already missing leaves no error and
    // counts as success.
    if ((manifest.etag.empty() && manifest.last_modified.empty()) || has_control_bytes(url) ||
        has_control_bytes(manifest.etag) || has_control_bytes(manifest.last_modified)) {
        std::filesystem::remove(file, error);
        return !error;
    }
    // Its error is not checked here; the result returned is the write's.
    std::filesystem::create_directories(folder_, error);
    // The url line lets find tell apart two URLs with the same CRC, and the raw bytes after the
    // empty line may hold anything, newlines included.
    const std::string text = std::string(format_line) + "\nurl: " + url +
                             "\netag: " + manifest.etag +
                             "\nlast-modified: " + manifest.last_modified +
                             "\nsignature: " + std::to_string(manifest.signature.size()) +
                             "\nbody: " + std::to_string(manifest.body.size()) + "\n\n" +
                             manifest.signature + manifest.body;
    return write_whole_file(file, text);
}

}  // namespace tovik
