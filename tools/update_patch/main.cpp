// Publishes a release for the updater, with patches from the release before it:
//   update_patch OLD_DIR NEW_DIR OUT_DIR URL_PREFIX [LEVEL]
// For every file below NEW_DIR (its path relative to NEW_DIR being REL) it writes
//   OUT_DIR/files/REL                       the whole file
//   OUT_DIR/patches/REL.CRC.zst             when OLD_DIR/REL exists, differs and the patch is
//                                           smaller than the file: the patch from that version
//                                           (CRC being its CRC-32), zstd's --patch-from format
//   OUT_DIR/manifest.xml                    one "file" element per file, named "%root%\REL",
//                                           url URL_PREFIX + "files/REL", with one "patch"
//                                           element (from_crc, from_size, url) per patch
// Publish OUT_DIR below URL_PREFIX, rename the manifest as the updater expects it, and sign it
// with manifest_sign where updaters require signatures. LEVEL is zstd's (default 3, as
// "zstd --patch-from" has it; higher levels are slower and, on large files, not always
// smaller); long matching and a window over both versions are always on.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "updater/file_crc.hpp"
#include "updater/patch_make.hpp"

namespace {

namespace fs = std::filesystem;

// A file mapped whole for reading.
class mapped_file_t {
public:
    explicit mapped_file_t(const fs::path& file) {
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (fd < 0 || fstat(fd, &status) != 0) {
            throw std::runtime_error("cannot read " + file.string());
        }
        size_ = static_cast<std::size_t>(status.st_size);
        if (size_ > 0) {
            void* at = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (at == MAP_FAILED) {
                close(fd);
                throw std::runtime_error("cannot map " + file.string());
            }
            data_ = static_cast<const char*>(at);
        }
        close(fd);
    }
    ~mapped_file_t() {
        if (data_ != nullptr) {
            munmap(const_cast<char*>(data_), size_);
        }
    }
    mapped_file_t(const mapped_file_t&) = delete;
    mapped_file_t& operator=(const mapped_file_t&) = delete;

    const char* data() const { return data_ != nullptr ? data_ : ""; }
    std::size_t size() const { return size_; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

void write_file(const fs::path& file, const char* data, std::size_t size) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// "a/b.dll" as manifests name it: "%root%\a\b.dll".
std::string manifest_name(const fs::path& relative) {
    std::string name = "%root%\\" + relative.generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

int publish(const fs::path& old_dir, const fs::path& new_dir, const fs::path& out_dir,
            const std::string& url_prefix, int level) {
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(new_dir)) {
        if (item.is_regular_file()) {
            files.push_back(fs::relative(item.path(), new_dir));
        }
    }
    std::sort(files.begin(), files.end());
    pugi::xml_document manifest;
    pugi::xml_node list = manifest.append_child("filelist");
    std::size_t patches = 0;
    for (const fs::path& relative : files) {
        const mapped_file_t next(new_dir / relative);
        const std::uint32_t crc = tovik::crc32_update(0, next.data(), next.size());
        write_file(out_dir / "files" / relative, next.data(), next.size());
        pugi::xml_node file = list.append_child("file");
        file.append_attribute("name") = manifest_name(relative).c_str();
        file.append_attribute("url") = (url_prefix + "files/" + relative.generic_string()).c_str();
        file.append_attribute("crc") = hex(crc).c_str();
        const fs::path previous_file = old_dir / relative;
        if (!fs::is_regular_file(previous_file)) {
            continue;
        }
        const mapped_file_t previous(previous_file);
        const std::uint32_t previous_crc = tovik::crc32_update(0, previous.data(), previous.size());
        if (previous_crc == crc && previous.size() == next.size()) {
            continue;
        }
        const std::string patch = tovik::make_patch({previous.data(), previous.size()},
                                                    {next.data(), next.size()}, level);
        if (patch.size() >= next.size()) {
            continue;  // the whole file is cheaper
        }
        const std::string patch_path =
            "patches/" + relative.generic_string() + "." + hex(previous_crc) + ".zst";
        write_file(out_dir / patch_path, patch.data(), patch.size());
        pugi::xml_node entry = file.append_child("patch");
        entry.append_attribute("from_crc") = hex(previous_crc).c_str();
        entry.append_attribute("from_size") = std::to_string(previous.size()).c_str();
        entry.append_attribute("url") = (url_prefix + patch_path).c_str();
        std::printf("%s: patch of %zu bytes for %zu\n", relative.c_str(), patch.size(),
                    next.size());
        ++patches;
    }
    if (!manifest.save_file((out_dir / "manifest.xml").c_str(), "  ", pugi::format_default,
                            pugi::encoding_utf8)) {
        throw std::runtime_error("cannot write " + (out_dir / "manifest.xml").string());
    }
    std::printf("%s: %zu file(s), %zu patch(es)\n", (out_dir / "manifest.xml").c_str(),
                files.size(), patches);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: update_patch OLD_DIR NEW_DIR OUT_DIR URL_PREFIX [LEVEL]\n");
        return 2;
    }
    try {
        return publish(argv[1], argv[2], argv[3], argv[4],
                       argc == 6 ? std::atoi(argv[5]) : tovik::default_patch_level);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "update_patch: %s\n", error.what());
        return 1;
    }
}
