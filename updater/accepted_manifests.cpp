/*
 * Keeps, for each URL, the issue time of the newest accepted signed manifest in a text file. The
 * file is read whole on each query and rewritten whole on each accept. The newest entry is written
 * first, so newest() can stop at its first match.
 */
#include "updater/accepted_manifests.hpp"

#include <charconv>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/whole_file.hpp"

namespace tovik {
namespace {

struct line_t {
    std::uint64_t issued = 0;
    std::string url;
};

// Lines that do not read as an issue time and a URL are dropped.
std::vector<line_t> read_lines(const std::filesystem::path& file) {
    std::vector<line_t> lines;
    std::istringstream in(read_whole_file(file));
    for (std::string text; std::getline(in, text);) {
        std::size_t blank = text.find(' ');
        line_t line;
        auto [stop, error] = std::from_chars(text.data(), text.data() + blank, line.issued);
        if (blank == std::string::npos || blank == 0 || error != std::errc() ||
            stop != text.data() + blank) {
            continue;
        }
        line.url = text.substr(blank + 1);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

accepted_manifests_t::accepted_manifests_t(std::filesystem::path file) : file_(std::move(file)) {}

std::uint64_t accepted_manifests_t::newest(std::string_view url) const {
    for (const line_t& line : read_lines(file_)) {
        if (line.url == url) {
            return line.issued;
        }
    }
    return 0;
}

bool accepted_manifests_t::accept(std::string_view url, std::uint64_t issued) {
    // A line break in the URL would split its record into lines that read back wrong.
    if (url.find_first_of("\r\n") != std::string_view::npos) {
        return false;
    }
    // The new time goes first, and any older line for the same URL is left out, so each URL keeps
    // one line.
    std::string text = std::to_string(issued) + " " + std::string(url) + "\n";
    for (const line_t& line : read_lines(file_)) {
        if (line.url != url) {
            text += std::to_string(line.issued) + " " + line.url + "\n";
        }
    }
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    return write_whole_file(file_, text);
}

}  // namespace tovik
