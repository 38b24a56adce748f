#pragma once
// The folders a manifest name can point into, and how a name becomes an installed path and a
// staged path that stay inside their folders.
#include <map>
#include <optional>
#include <string>

namespace tovik {

// Directories end with a separator.
struct install_folders_t {
    std::wstring root;     // the updater's own directory
    std::wstring system;   // the system's library folder
    std::wstring program;  // the folder that holds installed programs

    // Where files wait between download and replacement.
    std::wstring staging() const { return root + L"UpdateTemp/"; }
};

// The folders of this machine, the root being the updater's directory.
install_folders_t machine_install_folders();

// Where one manifest name is installed and where it is staged, both normalised ("." and ".."
// resolved, backslashes turned into slashes).
struct entry_paths_t {
    std::wstring local;
    std::wstring temp;
};

// The first placeholder found ("%root%", "%system%", "%program%", in this order) and the one
// character after it give way to its folder for the installed path and to the staging
// directory for the staged path. The installed path must name a file inside the placeholder's
// folder (and outside the staging directory), the staged path one inside the staging directory.
// A name without placeholder is installed at the absolute path it names and staged below the
// staging directory. Empty when a path would leave its folder, also through a symbolic link
// to a folder elsewhere (the staging directory's included, checked against the root): a
// manifest must not reach files it was not given.
std::optional<entry_paths_t> entry_paths_for(const std::wstring& name,
                                             const install_folders_t& folders);

// Folders resolved once, with their links followed, for the names of one manifest: most of
// them share a few folders.
using resolved_folders_t = std::map<std::string, std::string>;

// As above, taking and keeping the resolved folders in resolved.
std::optional<entry_paths_t> entry_paths_for(const std::wstring& name,
                                             const install_folders_t& folders,
                                             resolved_folders_t& resolved);

}  // namespace tovik
