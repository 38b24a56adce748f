#pragma once
// The folders a manifest name can point into, and how a name becomes an installed path and a
// staged path.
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

// The first placeholder found ("%root%", "%system%", "%program%", in this order) and the one
// character after it give way to its folder; a name without placeholder stays as it is.
std::wstring local_path_for(const std::wstring& name, const install_folders_t& folders);

// As the local path, with the staging directory for every placeholder. A name that does not
// start with its placeholder is staged below the staging directory too, so that staging never
// touches an installed file.
std::wstring temp_path_for(const std::wstring& name, const install_folders_t& folders);

}  // namespace tovik
