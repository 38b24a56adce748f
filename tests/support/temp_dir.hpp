/*
 * Creates a uniquely named folder under the system temp directory on construction and removes it
 * with everything inside on destruction; write and read take paths relative to it.
 */
#pragma once
// A fresh folder per test, removed afterwards; tests point the programs' files at it.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

class temp_dir_t {
public:
    temp_dir_t() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "skivora-test-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in the buffer in place, and path_ is built from the
        // result.
        path_ = ::mkdtemp(pattern.data());
    }
    ~temp_dir_t() {
        std::error_code ec;
        // The error_code form keeps remove_all from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    temp_dir_t(const temp_dir_t&) = delete;
    temp_dir_t& operator=(const temp_dir_t&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::filesystem::path write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    std::string read(const std::string& relative) const {
        std::ifstream in(path_ / relative, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
};

}  // namespace testing_support
