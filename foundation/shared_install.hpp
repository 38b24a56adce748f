#pragma once
// An installation shared through its group: the package makes its folders group-writable and
// setgid, so that every member of the group (the desktop users) may run, log and update it.
#include <filesystem>

namespace tovik {

// When folder is such a setgid folder, what this process creates stays writable for the
// group's other members: the group-write bit leaves the file-creation mask. Elsewhere (a
// runnable tree, a copy in the user's own folder) the mask stays as it is.
void keep_group_write_in_shared_install(const std::filesystem::path& folder);

}  // namespace tovik
