#pragma once
// The folder the server answers from: it opens only regular files that lie inside it once
// symbolic links are resolved, and none in its private parts, none with a second name (hard
// link) and none of the installation's programs.
#include <string>

#include "foundation/unique_fd.hpp"

namespace tovik::server {

class served_folder_t {
public:
    explicit served_folder_t(const std::string& root);

    // A descriptor for reading the file at relative (below the root, as resolve_target gives
    // it), or none when it is missing, not a regular file, outside the folder, private, linked
    // under more than one name or a program.
    unique_fd_t open(const std::string& relative) const;

private:
    std::string root_;
    // The root with every link resolved and a trailing '/', empty when it does not exist.
    std::string real_root_;
};

}  // namespace tovik::server
