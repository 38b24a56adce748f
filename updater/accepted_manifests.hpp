#pragma once
// The issue time of the newest signed manifest accepted from each URL, kept between runs: a
// signed manifest replayed later, which would put older files back, is refused. A deliberate
// rollback is published as a new manifest, issued later, that lists the older files.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tovik {

class accepted_manifests_t {
public:
    // Kept in file, one line per URL: the issue time, a blank and the URL.
    explicit accepted_manifests_t(std::filesystem::path file);

    // The newest issue time accepted from url; 0 when none was.
    std::uint64_t newest(std::string_view url) const;
    // Records issued as the newest from url, on disk; false when it cannot be stored.
    bool accept(std::string_view url, std::uint64_t issued);

private:
    std::filesystem::path file_;
};

}  // namespace tovik
