/*
 * Removes group write from the process's file-creation mask only when the folder is a setgid
 * directory; otherwise the mask stays as it is.
 */
#include "foundation/shared_install.hpp"

#include <sys/stat.h>

namespace tovik {

void keep_group_write_in_shared_install(const std::filesystem::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        (status.st_mode & S_ISGID) == 0) {
        return;
    }
    // The mask can only be read by setting it, so it is set to zero here and then restored without
    // the group-write bit.
    const mode_t mask = ::umask(0);
    ::umask(mask & ~static_cast<mode_t>(S_IWGRP));
}

}  // namespace tovik
