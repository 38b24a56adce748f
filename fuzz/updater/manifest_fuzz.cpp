// A manifest body as the update server (or anything in its place) sends it. Whatever the
// bytes, reading it must not crash, numbers may fail only with the conversion's own two
// errors, and every file's staged path must lie in the staging directory when its name starts
// with a placeholder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "updater/file_sha256.hpp"
#include "updater/hex_attribute.hpp"
#include "updater/install_folders.hpp"
#include "updater/manifest.hpp"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void read_number(const std::wstring& text) {
    try {
        tovik::hex_attribute_value(text);
    } catch (const std::invalid_argument& error) {
        require(std::string_view(error.what()) == "invalid stoul argument");
    } catch (const std::out_of_range& error) {
        require(std::string_view(error.what()) == "stoul argument out of range");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tovik::install_folders_t folders{L"/opt/skivora/", L"/usr/lib/", L"/opt/"};
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto files = tovik::parse_manifest(body);
    if (!files) {
        require(!tovik::manifest_issued(body).has_value());
        return 0;
    }
    tovik::manifest_issued(body);
    for (const auto& file : *files) {
        const std::string sha256 = tovik::sha256_attribute_value(file.sha256);
        require(sha256.empty() || sha256.size() == 64);
        read_number(file.crc);
        read_number(file.time);
        read_number(file.del);
        auto paths = tovik::entry_paths_for(file.name, folders);
        if (paths) {
            require(paths->temp.rfind(folders.staging(), 0) == 0);
            require(paths->local.find(L"/../") == std::wstring::npos);
        }
    }
    return 0;
}
